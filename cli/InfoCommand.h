// `info FILE.XA [--json]`: the header by field, each track, and every rule of
// the format that the file breaks.
#pragma once

#include "cli/Command.h"

namespace veltrane::cli {

class InfoCommand : public Command {
public:
    std::string name() const override { return "info"; }
    std::string summary() const override;
    void declareOptions(CLI::App& command) override;
    int run(CommandContext& context) override;

private:
    std::string xaPath_;
    bool json_ = false;
};

} // namespace veltrane::cli
