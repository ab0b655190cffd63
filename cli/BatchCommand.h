// `batch JOBS.txt [--jobs N]`: many conversions from a jobs file, run in
// parallel, each job's log printed in one piece, then a summary.
#pragma once

#include "cli/Command.h"

namespace veltrane::cli {

class BatchCommand : public Command {
public:
    std::string name() const override { return "batch"; }
    std::string summary() const override;
    void declareOptions(CLI::App& command) override;
    int run(CommandContext& context) override;

private:
    std::string jobsPath_;
    unsigned parallelJobCount_ = 0; // 0: one per core
    bool noBackup_ = false;
};

} // namespace veltrane::cli
