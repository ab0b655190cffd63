// The program's command line: parses the arguments and runs one command.
#pragma once

#include "cli/Command.h"

#include <string>
#include <vector>

namespace veltrane::cli {

// arguments: the words behind the program's name. The result is an ExitStatus.
int runCommandLine(const std::vector<std::string>& arguments, CommandContext& context);

} // namespace veltrane::cli
