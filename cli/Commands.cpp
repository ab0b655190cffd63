/*
 * Creates one object per subcommand and hands all of them to the caller in a vector, which must
 * outlive the parse because CLI11 writes the parsed values straight into the commands' members.
 */
#include "cli/Commands.h"

#include "cli/BatchCommand.h"
#include "cli/ConvertCommand.h"
#include "cli/ExtractCommand.h"
#include "cli/InfoCommand.h"
#include "cli/RestoreCommand.h"

namespace veltrane::cli {

std::vector<std::unique_ptr<Command>> makeCommands() {
    std::vector<std::unique_ptr<Command>> commands;
    commands.push_back(std::make_unique<ConvertCommand>());
    commands.push_back(std::make_unique<BatchCommand>());
    commands.push_back(std::make_unique<InfoCommand>());
    commands.push_back(std::make_unique<ExtractCommand>());
    commands.push_back(std::make_unique<RestoreCommand>());
    return commands;
}

} // namespace veltrane::cli
