// UTF-8 <-> UTF-16 at the Windows system calls, the one place where paths and
// texts are not UTF-8; and a HANDLE that closes itself.
#pragma once

#include "platform/windows/Win32Api.h"

#include <string>
#include <string_view>
#include <utility>

namespace veltrane::platform {

// Invalid UTF-8 comes out as U+FFFD, so that a bad name fails to open
// instead of opening another file.
std::wstring toWide(std::string_view utf8);
std::string toUtf8(std::wstring_view wide);

class Handle {
public:
    explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
    ~Handle() {
        if (isOpen()) {
            ::CloseHandle(handle_);
        }
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return handle_; }
    bool isOpen() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
    HANDLE release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }
    // Closes now: 0 or the error.
    int close() {
        const HANDLE handle = release();
        return ::CloseHandle(handle) ? 0 : static_cast<int>(::GetLastError());
    }

private:
    HANDLE handle_;
};

// The error of the call that just failed (GetLastError()), with "the file
// exists" as AlreadyExists.
int systemError();

// Writes all of bytes: 0 or the error.
int writeAll(HANDLE handle, const char* bytes, std::size_t byteLength);
// Copies everything from in's position on to out: 0 or the error.
int copyContent(HANDLE in, HANDLE out);

} // namespace veltrane::platform
