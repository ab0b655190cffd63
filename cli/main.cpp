#include "CommandLine.h"

#include <FileSystem.h>
#include <Process.h>

#include <iostream>

int main(int argc, char** argv) {
    namespace platform = veltrane::platform;
    platform::useUtf8Console();
    veltrane::cli::CommandContext context{std::cout, std::cerr,
                                          platform::isTerminal(platform::StandardStream::Error),
                                          platform::programFolder()};
    return veltrane::cli::runCommandLine(platform::commandLineArguments(argc, argv), context);
}
