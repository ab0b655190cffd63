// The XA file as the conversion run sees it: created anew, positioned and
// written in bytes, closed with a result. Injectable, so that a test can make
// any one operation fail without a full disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace veltrane {

class OutputFile {
public:
    virtual ~OutputFile() = default;

    // Creates the file at path, or cuts an existing one to length 0, and opens
    // it for writing at position 0. False when it cannot; the object then
    // stays closed.
    virtual bool open(const std::string& path) = 0;
    // Moves the write position to offset bytes from the start. False on failure.
    virtual bool seekTo(std::int64_t offset) = 0;
    // One logical write of byteLength bytes at the current position; the
    // result is the count of bytes that reached the file, less than asked on
    // failure.
    virtual std::size_t write(const std::uint8_t* bytes, std::size_t byteLength) = 0;
    // Closes the file: 0 when everything written is safely in it, otherwise
    // the system's error code (errno). The object is closed afterwards either way.
    virtual int close() = 0;
    virtual bool isOpen() const = 0;
};

// A file on a POSIX file system.
class PosixOutputFile final : public OutputFile {
public:
    PosixOutputFile() = default;
    // A file still open here was abandoned by an exception: it is closed
    // without a result.
    ~PosixOutputFile() override;
    PosixOutputFile(const PosixOutputFile&) = delete;
    PosixOutputFile& operator=(const PosixOutputFile&) = delete;

    bool open(const std::string& path) override;
    bool seekTo(std::int64_t offset) override;
    std::size_t write(const std::uint8_t* bytes, std::size_t byteLength) override;
    int close() override;
    bool isOpen() const override { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Binds file to path and creates the file for writing (see OutputFile::open).
// Nothing is logged or raised.
bool OpenOutputFile(OutputFile& file, const std::string& path);

} // namespace veltrane
