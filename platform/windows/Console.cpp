#include "Console.h"

#include "Utf16.h"

namespace veltrane::platform {

namespace {

HANDLE standardHandle(StandardStream stream) {
    return ::GetStdHandle(stream == StandardStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

bool isConsole(HANDLE handle) {
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && handle != nullptr &&
           ::GetFileType(handle) == FILE_TYPE_CHAR && ::GetConsoleMode(handle, &mode);
}

} // namespace

ConsoleWriting consoleWriting(StandardStream stream) {
    return isConsole(standardHandle(stream)) ? ConsoleWriting::Utf16Console
                                             : ConsoleWriting::Utf8Bytes;
}

int writeStandardStream(StandardStream stream, ConsoleWriting writing, std::string_view utf8) {
    const HANDLE handle = standardHandle(stream);
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr) {
        return ERROR_INVALID_HANDLE;
    }
    if (writing == ConsoleWriting::Utf16Console) {
        std::wstring_view wide;
        const std::wstring text = toWide(utf8);
        wide = text;
        while (!wide.empty()) {
            // The console takes a limited amount per call.
            const auto count = static_cast<DWORD>(std::min<std::size_t>(wide.size(), 8192));
            DWORD written = 0;
            if (!::WriteConsoleW(handle, wide.data(), count, &written, nullptr) || written == 0) {
                return systemError();
            }
            wide.remove_prefix(written);
        }
        return 0;
    }
    // Lines end in CR LF in a file, as the C library's text mode writes them.
    std::string bytes;
    bytes.reserve(utf8.size() + utf8.size() / 16);
    for (const char c : utf8) {
        if (c == '\n') {
            bytes += '\r';
        }
        bytes += c;
    }
    return writeAll(handle, bytes.data(), bytes.size());
}

bool enableEscapeCodes(StandardStream stream) {
    const HANDLE handle = standardHandle(stream);
    DWORD mode = 0;
    if (!isConsole(handle) || !::GetConsoleMode(handle, &mode)) {
        return false;
    }
    if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) {
        return true;
    }
    // Refused by consoles that cannot do it (before Windows 10).
    return ::SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

} // namespace veltrane::platform
