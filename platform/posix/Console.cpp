/*
 * Sends text to standard output or standard error as unconverted UTF-8 bytes.
 */
#include "platform/Console.h"

#include "platform/posix/Descriptor.h"

#include <unistd.h>

namespace veltrane::platform {

ConsoleWriting consoleWriting(StandardStream) {
    return ConsoleWriting::Utf8Bytes;
}

std::error_code writeStandardStream(StandardStream stream, ConsoleWriting, std::string_view utf8) {
    return writeAll(stream == StandardStream::Output ? STDOUT_FILENO : STDERR_FILENO, utf8.data(),
                    utf8.size());
}

bool isLostReader(std::error_code error) {
    // A write reports EPIPE only while SIGPIPE is ignored, blocked or handled; by default the
    // signal ends the process first.
    return error == std::errc::broken_pipe;
}

// Terminals take escape codes.
bool enableEscapeCodes(StandardStream stream) {
    return isTerminal(stream);
}

} // namespace veltrane::platform
