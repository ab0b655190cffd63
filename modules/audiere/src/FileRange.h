// Read access to a byte range of an open file, for the decoders' I/O callbacks
// and for content detection.
#pragma once

#include "platform/File.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace audiere_module {

// An open regular file, closed when the last range over it dies.
class OpenFile {
public:
    // Null when path (UTF-8) cannot be opened for reading or is not a
    // regular file: reading a FIFO or a device could block for ever.
    static std::shared_ptr<const OpenFile> openForReading(const std::string& path);

    std::int64_t byteLength() const { return file_.byteLength(); }
    // Reads up to byteCount bytes at offset; fewer only at the end of the
    // file, none on a read error.
    std::int64_t readAt(std::int64_t offset, void* destination, std::int64_t byteCount) const {
        return file_.readAt(offset, destination, byteCount).valueOr(0);
    }

private:
    struct PrivateTag {};

public:
    OpenFile(PrivateTag, veltrane::platform::InputFile file) : file_(std::move(file)) {}

private:
    veltrane::platform::InputFile file_;
};

// A cursor over the bytes [begin, end) of an open file. Every decoder gets a
// range of its own, so that two decoders over one file never move each
// other's position. Small reads are served from a read-ahead buffer:
// libmpg123 reads each frame header and body on its own, which would
// otherwise cost a system call every few hundred bytes.
class FileRange {
public:
    FileRange(std::shared_ptr<const OpenFile> file, std::int64_t begin, std::int64_t end);

    std::int64_t byteLength() const { return end_ - begin_; }
    std::int64_t position() const { return position_; }
    // Reads from the current position and advances past what was read.
    std::int64_t read(void* destination, std::int64_t byteCount);
    // lseek semantics within the range; the new position, or -1 when it
    // would be negative or whence is unknown. A position past the end is
    // allowed and reads nothing.
    std::int64_t seek(std::int64_t offset, int whence);
    // Up to maximumByteCount bytes at offset (relative to the range), without
    // moving the position.
    std::vector<std::uint8_t> bytesAt(std::int64_t offset, std::size_t maximumByteCount) const;
    // The range [offset, end) of the same file.
    FileRange tail(std::int64_t offset) const;
    // The range [offset, offset + byteCount) of the same file, clipped to this range.
    FileRange slice(std::int64_t offset, std::int64_t byteCount) const;

private:
    std::shared_ptr<const OpenFile> file_;
    std::int64_t begin_;
    std::int64_t end_;
    std::int64_t position_ = 0;
    std::vector<std::uint8_t> readAhead_; // allocated on the first small read
    std::int64_t readAheadOffset_ = 0;    // relative to begin_
    std::int64_t readAheadLength_ = 0;
};

} // namespace audiere_module
