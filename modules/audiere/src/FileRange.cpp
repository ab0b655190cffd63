/*
 * Reads a window of an open file as if it were a file of its own. Positions count from the
 * window's start, and begin_ is added only when the shared file is read. Sequential reads move
 * position_ and go through a read-ahead buffer, while seeking moves position_ alone and leaves the
 * buffer in place. Tails and slices are new windows that share ownership of the same open file.
 */
#include "modules/audiere/src/FileRange.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace audiere_module {

namespace {

constexpr std::int64_t kReadAheadByteCount = 64 * 1024;

} // namespace

std::shared_ptr<const OpenFile> OpenFile::openForReading(const std::string& path) {
    veltrane::platform::Expected<veltrane::platform::InputFile> file =
        veltrane::platform::InputFile::open(path);
    if (!file) {
        return nullptr;
    }
    return std::make_shared<const OpenFile>(PrivateTag{}, std::move(*file));
}

FileRange::FileRange(std::shared_ptr<const OpenFile> file, std::int64_t begin, std::int64_t end)
    : file_(std::move(file)) {
    // Uses the member, because the parameter has already been moved from. Clamping end against the
    // clamped begin keeps 0 <= begin_ <= end_ <= file length: in a 100-byte file, 120 to 50
    // becomes the empty window 100 to 100.
    const std::int64_t fileLength = file_->byteLength();
    begin_ = std::clamp<std::int64_t>(begin, 0, fileLength);
    end_ = std::clamp<std::int64_t>(end, begin_, fileLength);
}

std::int64_t FileRange::read(void* destination, std::int64_t byteCount) {
    // seek() accepts positions past the end, which would make this difference negative.
    const std::int64_t available = std::max<std::int64_t>(0, byteLength() - position_);
    const std::int64_t wanted = std::clamp<std::int64_t>(byteCount, 0, available);
    auto* bytes = static_cast<std::uint8_t*>(destination);
    std::int64_t total = 0;
    while (total < wanted) {
        // With 500 bytes buffered from offset 1000, position 1200 has 300 left, starting at index
        // 200. Position 900 would compute 600, hence the separate test that the position is not
        // before the buffer.
        const std::int64_t buffered = readAheadOffset_ + readAheadLength_ - position_;
        if (position_ >= readAheadOffset_ && buffered > 0) {
            const std::int64_t count = std::min(buffered, wanted - total);
            std::memcpy(bytes + total, readAhead_.data() + (position_ - readAheadOffset_),
                        static_cast<std::size_t>(count));
            total += count;
            position_ += count;
        } else if (wanted - total >= kReadAheadByteCount) {
            // Large reads go straight to the caller's memory.
            const std::int64_t count =
                file_->readAt(begin_ + position_, bytes + total, wanted - total);
            total += count;
            position_ += count;
            break;
        } else {
            readAhead_.resize(kReadAheadByteCount);
            readAheadOffset_ = position_;
            // position_ has advanced by total, so available - total is what remains of the window;
            // the buffer never holds bytes from beyond it.
            readAheadLength_ = file_->readAt(begin_ + position_, readAhead_.data(),
                                             std::min(kReadAheadByteCount, available - total));
            // Without this exit, a file that yields nothing more would keep the loop going for
            // ever.
            if (readAheadLength_ == 0) {
                break;
            }
        }
    }
    return total;
}

std::int64_t FileRange::seek(std::int64_t offset, int whence) {
    std::int64_t base = 0;
    switch (whence) {
    case SEEK_SET:
        base = 0;
        break;
    case SEEK_CUR:
        base = position_;
        break;
    case SEEK_END:
        base = byteLength();
        break;
    default:
        return -1;
    }
    // Compared this way round, a hugely negative offset cannot overflow a sum. From base 100, -100
    // lands on 0 and -101 is refused, leaving the position unchanged.
    if (offset < -base) {
        return -1;
    }
    position_ = base + offset;
    return position_;
}

// Leaves the position and the read-ahead buffer alone, so it can peek between sequential reads.
// The result shrinks to the bytes actually read.
std::vector<std::uint8_t> FileRange::bytesAt(std::int64_t offset,
                                             std::size_t maximumByteCount) const {
    if (offset < 0 || offset >= byteLength()) {
        return {};
    }
    const auto count =
        std::min<std::int64_t>(static_cast<std::int64_t>(maximumByteCount), byteLength() - offset);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count));
    bytes.resize(static_cast<std::size_t>(file_->readAt(begin_ + offset, bytes.data(), count)));
    return bytes;
}

FileRange FileRange::tail(std::int64_t offset) const {
    return FileRange(file_, begin_ + std::max<std::int64_t>(0, offset), end_);
}

// The constructor limits a range only to the file, so the end is held to end_ here. In a window
// from 100 to 300, slice(150, 100) covers 250 to 300, 50 bytes.
FileRange FileRange::slice(std::int64_t offset, std::int64_t byteCount) const {
    const std::int64_t begin = begin_ + std::max<std::int64_t>(0, offset);
    return FileRange(file_, begin, std::min(end_, begin + std::max<std::int64_t>(0, byteCount)));
}

} // namespace audiere_module
