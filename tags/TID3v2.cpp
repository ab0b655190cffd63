#include "tags/TID3v2.h"

#include "platform/File.h"
#include "platform/FileSystem.h"

#include <array>
#include <cstdint>
#include <vector>

namespace veltrane {

namespace {

constexpr std::size_t HeaderByteLength = 10;

// Copies the bytes of in from offset to its end into out: false on an error.
bool copyFrom(const platform::InputFile& in, std::int64_t offset, platform::WritableFile& out) {
    std::vector<std::uint8_t> chunk(1 << 20);
    while (offset < in.byteLength()) {
        const platform::Expected<std::int64_t> read =
            in.readAt(offset, chunk.data(), static_cast<std::int64_t>(chunk.size()));
        if (!read || *read <= 0) {
            return false;
        }
        const std::int64_t got = *read;
        if (out.write(chunk.data(), static_cast<std::size_t>(got)) !=
            static_cast<std::size_t>(got)) {
            return false;
        }
        offset += got;
    }
    return true;
}

// Writes the file's bytes after the tag to scratchPath: false when the file
// carries no tag or the copy failed (the scratch file is then gone again).
bool writeUntagged(const std::string& path, const std::string& scratchPath) {
    const platform::Expected<platform::InputFile> opened = platform::InputFile::open(path);
    if (!opened) {
        return false;
    }
    const platform::InputFile& in = *opened;
    std::array<std::uint8_t, HeaderByteLength> header{};
    const platform::Expected<std::int64_t> headerRead = in.readAt(0, header.data(), header.size());
    if (!headerRead || *headerRead != static_cast<std::int64_t>(header.size())) {
        return false;
    }
    if (header[0] != 'I' || header[1] != 'D' || header[2] != '3') {
        return false;
    }
    // Each size byte is taken whole, not masked to its low seven bits: for a
    // well-formed tag that is the synchsafe size, and a malformed one gives a
    // length that is either beyond the end (ignored below) or cuts where it says.
    std::int64_t tagByteLength = HeaderByteLength + (std::int64_t{header[6]} << 21) +
                                 (std::int64_t{header[7]} << 14) + (std::int64_t{header[8]} << 7) +
                                 std::int64_t{header[9]};
    if (tagByteLength > in.byteLength()) {
        tagByteLength = 0;
    }
    // Created new: whatever already stands at the scratch path, a link
    // included, is neither followed nor replaced; the removal then fails.
    platform::Expected<platform::WritableFile> scratch =
        platform::WritableFile::createNew(scratchPath);
    if (!scratch) {
        return false;
    }
    const bool copied = copyFrom(in, tagByteLength, *scratch) && !scratch->flush();
    if (scratch->close() || !copied) {
        platform::deleteFile(scratchPath);
        return false;
    }
    return true;
}

} // namespace

bool TID3v2::StripID3v2Tag(const std::string& path) {
    if (!platform::fileExists(path)) {
        return false;
    }
    // The tag comes off the file itself: a link stays a link.
    const std::string file = platform::resolvedPath(path);
    const platform::Expected<bool> wasReadOnly = platform::liftReadOnly(file);
    if (!wasReadOnly) {
        return false;
    }
    const std::string scratchPath = file + "~";
    bool stripped = writeUntagged(file, scratchPath);
    if (stripped && platform::replaceFileContent(scratchPath, file)) {
        platform::deleteFile(scratchPath);
        stripped = false;
    }
    if (*wasReadOnly) {
        platform::restoreReadOnly(file);
    }
    return stripped;
}

} // namespace veltrane
