// The XA file as the conversion run sees it: created anew, positioned and
// written in bytes, closed with a result. Injectable, so that a test can make
// any one operation fail without a full disk.
#pragma once

#include <File.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace veltrane {

class OutputFile {
public:
    virtual ~OutputFile() = default;

    // Opens a new file for path, to be written from position 0; it replaces
    // whatever file stands at path only when it is closed. False when it
    // cannot; the object then stays closed.
    virtual bool open(const std::string& path) = 0;
    // Moves the write position to offset bytes from the start. False on failure.
    virtual bool seekTo(std::int64_t offset) = 0;
    // One logical write of byteLength bytes at the current position; the
    // result is the count of bytes that reached the file, less than asked on
    // failure.
    virtual std::size_t write(const std::uint8_t* bytes, std::size_t byteLength) = 0;
    // Closes the file and puts it at its path: 0 when everything written is
    // safely there, otherwise the system's error code. The object is closed
    // afterwards either way.
    virtual int close() = 0;
    // Closes the file after a failed write and keeps nothing of it, so that
    // the file that stood at the path before stays as it was.
    virtual void discard() { close(); }
    virtual bool isOpen() const = 0;
};

// The XA file on disk, replaced without risk to the file it replaces: the new
// content is written under a scratch name beside the file (".NAME.part",
// never taken for an XA file) and moved over it only once it is written,
// flushed and closed. Until then, after any failure, and after a kill or a
// power cut, the previous file stays as it was. A symbolic link stays a link:
// the file it points to gets the new content. Where no file can be made
// beside the target (a folder that takes no new file), the file itself is
// cut and written in place, as the only way left to write it.
class DiskOutputFile final : public OutputFile {
public:
    DiskOutputFile() = default;
    // A file still open here was abandoned by an exception: it is discarded.
    ~DiskOutputFile() override;
    DiskOutputFile(const DiskOutputFile&) = delete;
    DiskOutputFile& operator=(const DiskOutputFile&) = delete;

    // Refuses a path that names a folder, a FIFO or a device, or a file that
    // cannot be written (read-only), before anything is written.
    bool open(const std::string& path) override;
    bool seekTo(std::int64_t offset) override;
    std::size_t write(const std::uint8_t* bytes, std::size_t byteLength) override;
    int close() override;
    void discard() override;
    bool isOpen() const override { return file_.isOpen(); }

    // The scratch file that the new content of target is written to.
    static std::string scratchPathFor(const std::string& target);

private:
    platform::WritableFile file_;
    std::string targetPath_;  // links resolved
    std::string scratchPath_; // empty when writing in place
};

// Binds file to path and creates the file for writing (see OutputFile::open).
// Nothing is logged or raised.
bool OpenOutputFile(OutputFile& file, const std::string& path);

} // namespace veltrane
