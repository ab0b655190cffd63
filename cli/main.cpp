#include "CommandLine.h"

#include <FileSystem.h>

#include <iostream>
#include <unistd.h>

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    veltrane::cli::CommandContext context{std::cout, std::cerr, isatty(STDERR_FILENO) != 0,
                                          veltrane::platform::programFolder()};
    return veltrane::cli::runCommandLine(arguments, context);
}
