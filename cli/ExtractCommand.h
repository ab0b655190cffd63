// `extract FILE.XA [-o DIR] [--force]`: each track as a 16-bit stereo WAV file
// at the header's sample rate.
#pragma once

#include "cli/Command.h"

namespace veltrane::cli {

class ExtractCommand : public Command {
public:
    std::string name() const override { return "extract"; }
    std::string summary() const override;
    void declareOptions(CLI::App& command) override;
    int run(CommandContext& context) override;

private:
    std::string xaPath_;
    std::string outputFolder_ = ".";
    bool force_ = false;
};

} // namespace veltrane::cli
