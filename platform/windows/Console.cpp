#include "platform/Console.h"

#include "platform/windows/Utf16.h"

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

bool isLostReader(std::error_code error) {
    return error == systemError(ERROR_NO_DATA) || error == systemError(ERROR_BROKEN_PIPE);
}

std::error_code writeStandardStream(StandardStream stream, ConsoleWriting writing,
                                    std::string_view utf8) {
    const HANDLE handle = standardHandle(stream);
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr) {
        return systemError(ERROR_INVALID_HANDLE);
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
                return lastSystemError();
            }
            wide.remove_prefix(written);
        }
        return {};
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
    // Refused by consoles that cannot do it (before Windows 10).
    if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) == 0 &&
        !::SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
        return false;
    }
    // Some consoles take the mode and still show the codes as text. A code
    // that only resets the colours must leave the cursor where it was; where
    // it moves the cursor, the text it left is blanked again and the mode
    // put back.
    CONSOLE_SCREEN_BUFFER_INFO before{};
    CONSOLE_SCREEN_BUFFER_INFO after{};
    constexpr wchar_t Probe[] = L"\x1b[0m";
    constexpr DWORD ProbeLength = 4;
    DWORD written = 0;
    if (!::GetConsoleScreenBufferInfo(handle, &before) ||
        !::WriteConsoleW(handle, Probe, ProbeLength, &written, nullptr) ||
        !::GetConsoleScreenBufferInfo(handle, &after)) {
        ::SetConsoleMode(handle, mode);
        return false;
    }
    if (after.dwCursorPosition.X == before.dwCursorPosition.X &&
        after.dwCursorPosition.Y == before.dwCursorPosition.Y) {
        return true;
    }
    ::SetConsoleCursorPosition(handle, before.dwCursorPosition);
    ::WriteConsoleW(handle, L"    ", ProbeLength, &written, nullptr);
    ::SetConsoleCursorPosition(handle, before.dwCursorPosition);
    ::SetConsoleMode(handle, mode);
    return false;
}

} // namespace veltrane::platform
