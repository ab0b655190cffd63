/*
 * Serves reads from a span in memory or from an open file under one rule: either the whole
 * destination is filled or ByteSourceError is thrown. Readers can therefore use their buffer
 * without checking a count. The file's path is kept after opening so that a later read error can
 * name it.
 */
#include "xa/ByteSource.h"
#include "text/ShownText.h"

#include <algorithm>

namespace veltrane::xa {

namespace {

std::string quoted(const std::string& path) {
    return quotedName(path);
}

} // namespace

void MemoryByteSource::readAt(std::int64_t offset, std::span<std::uint8_t> destination) const {
    const auto length = static_cast<std::int64_t>(bytes_.size());
    const auto count = static_cast<std::int64_t>(destination.size());
    // The count is compared with what is left after offset, as offset + count could overflow. With
    // 100 bytes, 10 from offset 90 pass, 11 throw, and an empty read at offset 100 is still
    // allowed.
    if (offset < 0 || offset > length || count > length - offset) {
        throw ByteSourceError("read beyond the end of the data");
    }
    std::copy_n(bytes_.begin() + offset, destination.size(), destination.begin());
}

FileByteSource::FileByteSource(const std::string& path) : path_(path) {
    platform::Expected<platform::InputFile> file = platform::InputFile::open(path);
    if (file.error() == platform::Errc::NotRegularFile) {
        throw ByteSourceError(quoted(path) + " is not a regular file");
    }
    if (!file) {
        throw ByteSourceError("cannot open " + quoted(path) + ": " +
                              platform::errorText(file.error()));
    }
    file_ = std::move(*file);
}

void FileByteSource::readAt(std::int64_t offset, std::span<std::uint8_t> destination) const {
    const auto wanted = static_cast<std::int64_t>(destination.size());
    const platform::Expected<std::int64_t> read = file_.readAt(offset, destination.data(), wanted);
    if (!read) {
        throw ByteSourceError("cannot read " + quoted(path_) + ": " +
                              platform::errorText(read.error()));
    }
    const std::int64_t count = *read;
    // A short count is an error, never a partial success: 60 of 100 bytes from offset 500 reports
    // an end at byte 560.
    if (count < wanted) {
        // The file shrank after it was measured.
        throw ByteSourceError("cannot read " + quoted(path_) + ": it ends early, at byte " +
                              std::to_string(offset + count));
    }
}

} // namespace veltrane::xa
