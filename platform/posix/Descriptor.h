// An open file descriptor that closes itself, and the copy loop that the
// file operations share.
#pragma once

#include "platform/Error.h"

#include <cerrno>
#include <unistd.h>
#include <utility>
#include <vector>

namespace veltrane::platform {

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    bool isOpen() const { return fd_ >= 0; }
    int release() { return std::exchange(fd_, -1); }
    // Closes now. On Linux the descriptor is gone even when close reports
    // EINTR, and nothing written is lost by it.
    std::error_code close() {
        const int fd = std::exchange(fd_, -1);
        return ::close(fd) == 0 || errno == EINTR ? std::error_code() : systemError(errno);
    }

private:
    int fd_;
};

// Writes all of bytes.
inline std::error_code writeAll(int fd, const char* bytes, std::size_t byteLength) {
    while (byteLength > 0) {
        const ssize_t put = ::write(fd, bytes, byteLength);
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            return systemError(errno);
        }
        bytes += put;
        byteLength -= static_cast<std::size_t>(put);
    }
    return {};
}

// Copies everything from in's position on to out.
inline std::error_code copyContent(int in, int out) {
    std::vector<char> chunk(1 << 20);
    for (;;) {
        const ssize_t got = ::read(in, chunk.data(), chunk.size());
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return systemError(errno);
        }
        if (got == 0) {
            return {};
        }
        if (const std::error_code error =
                writeAll(out, chunk.data(), static_cast<std::size_t>(got))) {
            return error;
        }
    }
}

} // namespace veltrane::platform
