/*
 * Gives positioned reads over two kinds of data, bytes held in memory and a regular file on disk,
 * under one rule: a read fills the whole destination or throws ByteSourceError. The file kind
 * opens and measures its file on construction, then reads through that one descriptor until its
 * destructor closes it.
 */
#include "ByteSource.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veltrane::xa {

namespace {

std::string quoted(const std::string& path) {
    return "\"" + path + "\"";
}

} // namespace

void MemoryByteSource::readAt(std::int64_t offset, std::span<std::uint8_t> destination) const {
    const auto length = static_cast<std::int64_t>(bytes_.size());
    const auto count = static_cast<std::int64_t>(destination.size());
    // Comparing count with length - offset, rather than adding offset and count, cannot overflow.
    // With 10 bytes, offset 8 and count 3 fail because 3 > 2, while an empty read at offset 10
    // passes.
    if (offset < 0 || offset > length || count > length - offset) {
        throw ByteSourceError("read beyond the end of the data");
    }
    std::copy_n(bytes_.begin() + offset, destination.size(), destination.begin());
}

FileByteSource::FileByteSource(const std::string& path) : path_(path) {
    descriptor_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor_ < 0) {
        throw ByteSourceError("cannot open " + quoted(path) + ": " + std::strerror(errno));
    }
    struct stat status {};
    if (::fstat(descriptor_, &status) != 0) {
        // close() may change errno, so the reason is saved first. The close is done by hand
        // because no destructor runs when a constructor throws.
        const int error = errno;
        ::close(descriptor_);
        throw ByteSourceError("cannot read " + quoted(path) + ": " + std::strerror(error));
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(descriptor_);
        throw ByteSourceError(quoted(path) + " is not a regular file");
    }
    byteLength_ = status.st_size;
}

FileByteSource::~FileByteSource() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
}

void FileByteSource::readAt(std::int64_t offset, std::span<std::uint8_t> destination) const {
    std::size_t done = 0;
    while (done < destination.size()) {
        // pread may return fewer bytes than asked, so each turn asks for the rest: after 300 of
        // 1000 bytes, 700 more from offset + 300.
        const ssize_t count =
            ::pread(descriptor_, destination.data() + done, destination.size() - done,
                    static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            throw ByteSourceError("cannot read " + quoted(path_) + ": " + std::strerror(errno));
        }
        if (count == 0) {
            // The file shrank after it was measured.
            throw ByteSourceError("cannot read " + quoted(path_) + ": it ends early, at byte " +
                                  std::to_string(offset + static_cast<std::int64_t>(done)));
        }
        done += static_cast<std::size_t>(count);
    }
}

} // namespace veltrane::xa
