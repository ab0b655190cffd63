// `restore FILE.xa|FOLDER [--dry-run]`: puts the originals that conversions
// kept as "NAME.bak" back over their XA files.
#pragma once

#include "cli/Command.h"

namespace veltrane::cli {

class RestoreCommand : public Command {
public:
    std::string name() const override { return "restore"; }
    std::string summary() const override;
    void declareOptions(CLI::App& command) override;
    int run(CommandContext& context) override;

private:
    std::string path_;
    bool dryRun_ = false;
};

} // namespace veltrane::cli
