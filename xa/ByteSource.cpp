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
    if (offset < 0 || offset > length || count > length - offset) {
        throw ByteSourceError("read beyond the end of the data");
    }
    std::copy_n(bytes_.begin() + offset, destination.size(), destination.begin());
}

FileByteSource::FileByteSource(const std::string& path) : path_(path) {
    int error = 0;
    file_ = platform::InputFile::open(path, error);
    if (error == platform::NotRegularFile) {
        throw ByteSourceError(quoted(path) + " is not a regular file");
    }
    if (!file_.isOpen()) {
        throw ByteSourceError("cannot open " + quoted(path) + ": " + platform::errorText(error));
    }
}

void FileByteSource::readAt(std::int64_t offset, std::span<std::uint8_t> destination) const {
    int error = 0;
    const auto wanted = static_cast<std::int64_t>(destination.size());
    const std::int64_t count = file_.readAt(offset, destination.data(), wanted, &error);
    if (error != 0) {
        throw ByteSourceError("cannot read " + quoted(path_) + ": " + platform::errorText(error));
    }
    if (count < wanted) {
        // The file shrank after it was measured.
        throw ByteSourceError("cannot read " + quoted(path_) + ": it ends early, at byte " +
                              std::to_string(offset + count));
    }
}

} // namespace veltrane::xa
