// An open file descriptor that closes itself, and the copy loop that the
// file operations share.
#pragma once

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
    // Closes now: 0 or the error. On Linux the descriptor is gone even when
    // close reports EINTR, and nothing written is lost by it.
    int close() {
        const int fd = std::exchange(fd_, -1);
        return ::close(fd) == 0 || errno == EINTR ? 0 : errno;
    }

private:
    int fd_;
};

// Writes all of bytes: 0 or the error.
inline int writeAll(int fd, const char* bytes, std::size_t byteLength) {
    while (byteLength > 0) {
        const ssize_t put = ::write(fd, bytes, byteLength);
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        bytes += put;
        byteLength -= static_cast<std::size_t>(put);
    }
    return 0;
}

// Copies everything from in's position on to out: 0 or the error.
inline int copyContent(int in, int out) {
    std::vector<char> chunk(1 << 20);
    for (;;) {
        const ssize_t got = ::read(in, chunk.data(), chunk.size());
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (got == 0) {
            return 0;
        }
        if (const int error = writeAll(out, chunk.data(), static_cast<std::size_t>(got))) {
            return error;
        }
    }
}

} // namespace veltrane::platform
