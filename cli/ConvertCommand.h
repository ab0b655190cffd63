// `convert TRACK0 [TRACK1] -o OUT.XA --game driv3r|dpl [options]`: the
// window's conversion run, its log on standard error.
#pragma once

#include "cli/Command.h"
#include "cli/ConversionJob.h"

namespace veltrane::cli {

class ConvertCommand : public Command {
public:
    std::string name() const override { return "convert"; }
    std::string summary() const override;
    void declareOptions(CLI::App& command) override;
    int run(CommandContext& context) override;

private:
    ConversionJobOptions options_;
    std::string xaPath_;
};

} // namespace veltrane::cli
