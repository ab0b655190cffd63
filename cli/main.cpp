/*
 * Gathers the output streams, the terminal's abilities and the program's folder into a context,
 * and returns what runCommandLine makes of the arguments.
 */
#include "cli/CommandLine.h"

#include "platform/Console.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"

int main(int argc, char** argv) {
    namespace platform = veltrane::platform;
    using platform::StandardStream;
    platform::StandardOutputStream out(StandardStream::Output);
    platform::StandardOutputStream err(StandardStream::Error);
    const bool errIsTerminal = platform::isTerminal(StandardStream::Error);
    // Escape codes are asked for only when the error stream is a terminal.
    veltrane::cli::CommandContext context{
        out.stream(), err.stream(), errIsTerminal, platform::programFolder(),
        errIsTerminal && platform::enableEscapeCodes(StandardStream::Error)};
    return veltrane::cli::runCommandLine(platform::commandLineArguments(argc, argv), context);
}
