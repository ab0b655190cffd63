// The one place where the program's commands are listed.
#pragma once

#include "cli/Command.h"

#include <memory>
#include <vector>

namespace veltrane::cli {

std::vector<std::unique_ptr<Command>> makeCommands();

} // namespace veltrane::cli
