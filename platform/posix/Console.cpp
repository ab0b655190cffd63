#include "platform/Console.h"

#include <cerrno>
#include <unistd.h>

namespace veltrane::platform {

ConsoleWriting consoleWriting(StandardStream) {
    return ConsoleWriting::Utf8Bytes;
}

int writeStandardStream(StandardStream stream, ConsoleWriting, std::string_view utf8) {
    const int descriptor = stream == StandardStream::Output ? STDOUT_FILENO : STDERR_FILENO;
    while (!utf8.empty()) {
        const ssize_t written = ::write(descriptor, utf8.data(), utf8.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        utf8.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

// Terminals take escape codes.
bool enableEscapeCodes(StandardStream stream) {
    return isTerminal(stream);
}

} // namespace veltrane::platform
