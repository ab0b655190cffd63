// Random access to the bytes of an XA file, whether they sit on disk or in
// memory (the fuzzers hand the readers memory).
#pragma once

#include "platform/File.h"

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>

namespace veltrane::xa {

// A read that the source cannot serve: an I/O error, or bytes past its end.
class ByteSourceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::int64_t byteLength() const = 0;
    // Fills destination with the bytes from offset on; throws ByteSourceError
    // when they are not all there.
    virtual void readAt(std::int64_t offset, std::span<std::uint8_t> destination) const = 0;
};

// Bytes held by the caller, which must outlive the source.
class MemoryByteSource : public ByteSource {
public:
    explicit MemoryByteSource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::int64_t byteLength() const override { return static_cast<std::int64_t>(bytes_.size()); }
    void readAt(std::int64_t offset, std::span<std::uint8_t> destination) const override;

private:
    std::span<const std::uint8_t> bytes_;
};

// A regular file, opened for reading and read with positioned reads. Its
// length is taken once, when it is opened.
class FileByteSource : public ByteSource {
public:
    // Throws ByteSourceError naming the path and the reason when the path
    // cannot be opened or is not a regular file (a folder, a pipe, a device:
    // none of them has a length to check the header against). The open never
    // waits, on a FIFO without a writer either.
    explicit FileByteSource(const std::string& path);

    std::int64_t byteLength() const override { return file_.byteLength(); }
    void readAt(std::int64_t offset, std::span<std::uint8_t> destination) const override;

private:
    std::string path_;
    platform::InputFile file_;
};

} // namespace veltrane::xa
