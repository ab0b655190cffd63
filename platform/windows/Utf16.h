// UTF-8 <-> UTF-16 at the Windows system calls, the one place where paths and
// texts are not UTF-8; and a HANDLE that closes itself.
#pragma once

#include "platform/Error.h"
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
    // Closes now.
    std::error_code close() {
        const HANDLE handle = release();
        return ::CloseHandle(handle) ? std::error_code()
                                     : systemError(static_cast<int>(::GetLastError()));
    }

private:
    HANDLE handle_;
};

// The error of the call that just failed (GetLastError()), with "the file
// exists" as AlreadyExists.
std::error_code lastSystemError();

// Writes all of bytes.
std::error_code writeAll(HANDLE handle, const char* bytes, std::size_t byteLength);
// Copies everything from in's position on to out.
std::error_code copyContent(HANDLE in, HANDLE out);

} // namespace veltrane::platform
