#include "OutputFile.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace veltrane {

namespace {

// Linux moves at most this many bytes in one write call, whatever is asked.
constexpr std::size_t largestSingleWrite = 0x7ffff000;

} // namespace

PosixOutputFile::~PosixOutputFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool PosixOutputFile::open(const std::string& path) {
    if (isOpen()) {
        close();
    }
    // O_NONBLOCK only for the open itself: a FIFO without a reader would
    // otherwise block the run forever; it now fails the open instead.
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) {
        return false;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

bool PosixOutputFile::seekTo(std::int64_t offset) {
    return isOpen() && ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) == offset;
}

std::size_t PosixOutputFile::write(const std::uint8_t* bytes, std::size_t byteLength) {
    if (!isOpen()) {
        return 0;
    }
    // The system may take fewer bytes than asked (a signal, the 2 GB cap of one
    // call) without failing; the caller's one write of a whole track is kept
    // whole by going on until every byte is in or the system reports an error.
    // A count below byteLength therefore always means a real failure.
    std::size_t written = 0;
    while (written < byteLength) {
        const std::size_t chunk = std::min(byteLength - written, largestSingleWrite);
        const ssize_t result = ::write(fd_, bytes + written, chunk);
        if (result < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (result == 0) {
            break;
        }
        written += static_cast<std::size_t>(result);
    }
    return written;
}

int PosixOutputFile::close() {
    if (!isOpen()) {
        return EBADF;
    }
    const int fd = fd_;
    fd_ = -1;
    int error = 0;
    // A file system may accept writes and fail them later (delayed
    // allocation, network file systems); flushing here turns such a loss into
    // a failed close instead of a file reported as done. Files that cannot be
    // flushed (character devices, pipes) have nothing to lose.
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) {
        error = errno;
    }
    // On Linux the descriptor is gone even when close reports EINTR, and the
    // data were already flushed above.
    if (::close(fd) != 0 && errno != EINTR && error == 0) {
        error = errno;
    }
    return error;
}

bool OpenOutputFile(OutputFile& file, const std::string& path) {
    return file.open(path);
}

} // namespace veltrane
