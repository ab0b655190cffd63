#include "TID3v2.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace veltrane {

namespace {

constexpr std::size_t HeaderByteLength = 10;

class FileHandle {
public:
    explicit FileHandle(int fd) : fd_(fd) {}
    ~FileHandle() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int get() const { return fd_; }
    bool isOpen() const { return fd_ >= 0; }
    // A failed close of a written file means lost data, so it is reported.
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

// Reads up to byteLength bytes, retrying short reads; the count read comes
// back, or -1 on an error.
ssize_t readFully(int fd, std::uint8_t* data, std::size_t byteLength) {
    std::size_t done = 0;
    while (done < byteLength) {
        const ssize_t got = ::read(fd, data + done, byteLength - done);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

bool writeFully(int fd, const std::uint8_t* data, std::size_t byteLength) {
    std::size_t done = 0;
    while (done < byteLength) {
        const ssize_t put = ::write(fd, data + done, byteLength - done);
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(put);
    }
    return true;
}

// Copies everything from the current position of in to out.
bool copyRest(int in, int out) {
    std::vector<std::uint8_t> chunk(1 << 20);
    for (;;) {
        const ssize_t got = readFully(in, chunk.data(), chunk.size());
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            return true;
        }
        if (!writeFully(out, chunk.data(), static_cast<std::size_t>(got))) {
            return false;
        }
    }
}

} // namespace

bool TID3v2::StripID3v2Tag(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return false;
    }
    // A read-only file stops being read-only, as a reset to normal attributes does.
    const mode_t mode = (info.st_mode & 07777) | S_IWUSR;
    if (::chmod(path.c_str(), mode) != 0) {
        return false;
    }

    FileHandle in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.isOpen()) {
        return false;
    }
    std::array<std::uint8_t, HeaderByteLength> header{};
    if (readFully(in.get(), header.data(), header.size()) != static_cast<ssize_t>(header.size())) {
        return false;
    }
    if (header[0] != 'I' || header[1] != 'D' || header[2] != '3') {
        return false;
    }
    // Each size byte is taken whole, not masked to its low seven bits: for a
    // well-formed tag that is the synchsafe size, and a malformed one gives a
    // length that is either beyond the end (ignored below) or cuts where it says.
    std::uint64_t tagByteLength = HeaderByteLength + (std::uint64_t{header[6]} << 21) +
                                  (std::uint64_t{header[7]} << 14) +
                                  (std::uint64_t{header[8]} << 7) + std::uint64_t{header[9]};
    struct stat opened {};
    if (::fstat(in.get(), &opened) != 0) {
        return false;
    }
    if (tagByteLength > static_cast<std::uint64_t>(opened.st_size)) {
        tagByteLength = 0;
    }
    if (::lseek(in.get(), static_cast<off_t>(tagByteLength), SEEK_SET) < 0) {
        return false;
    }

    const std::string scratchPath = path + "~";
    // O_EXCL: whatever already stands at the scratch path, a link included, is
    // neither followed nor replaced; the removal then fails instead.
    FileHandle scratch(
        ::open(scratchPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 0777));
    if (!scratch.isOpen()) {
        return false;
    }
    // rename() replaces the file in one step, so the file is never missing.
    const bool moved = copyRest(in.get(), scratch.get()) && scratch.close() &&
                       ::rename(scratchPath.c_str(), path.c_str()) == 0;
    if (!moved) {
        ::unlink(scratchPath.c_str());
    }
    return moved;
}

} // namespace veltrane
