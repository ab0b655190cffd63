/*
 * Converts text between UTF-8 and UTF-16, turns the last Windows error into an std::error_code,
 * and moves bytes between open handles. copyContent() reads in chunks and passes them to
 * writeAll(), and both report failures through lastSystemError().
 */
#include "platform/windows/Utf16.h"

#include <algorithm>
#include <vector>

namespace veltrane::platform {

std::wstring toWide(std::string_view utf8) {
    // The system call rejects a length of zero, so empty text is answered here.
    if (utf8.empty()) {
        return {};
    }
    // The first call only measures, the second fills. With the length given, the input needs no
    // terminator and none is counted.
    const int length =
        ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                          length);
    return wide;
}

std::string toUtf8(std::wstring_view wide) {
    if (wide.empty()) {
        return {};
    }
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                             nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(),
                          length, nullptr, nullptr);
    return utf8;
}

std::error_code lastSystemError() {
    // Call it straight after the failure: another system call in between may replace the value.
    const DWORD error = ::GetLastError();
    switch (error) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return Errc::AlreadyExists;
    default:
        return systemError(static_cast<int>(error));
    }
}

std::error_code writeAll(HANDLE handle, const char* bytes, std::size_t byteLength) {
    while (byteLength > 0) {
        // WriteFile takes a 32-bit count, so 3 GiB go out as three writes of 1 GiB.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(byteLength, 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(handle, bytes, chunk, &written, nullptr)) {
            return lastSystemError();
        }
        // A write that succeeds without progress would otherwise repeat forever.
        if (written == 0) {
            return systemError(ERROR_WRITE_FAULT);
        }
        // After a partial write, the next round continues at the first unwritten byte.
        bytes += written;
        byteLength -= written;
    }
    return {};
}

std::error_code copyContent(HANDLE in, HANDLE out) {
    std::vector<char> chunk(1 << 20);
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(in, chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr)) {
            return lastSystemError();
        }
        // A successful read of zero bytes marks the end of the input.
        if (got == 0) {
            return {};
        }
        if (const std::error_code error = writeAll(out, chunk.data(), got)) {
            return error;
        }
    }
}

} // namespace veltrane::platform
