// Open files: one to read with positioned reads, one to write with positions,
// each closed when its object dies. Errors as in Error.h.
#pragma once

#include "platform/Error.h"
#include "platform/FileSystem.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace veltrane::platform {

// The system's handle: a descriptor on POSIX, a HANDLE on Windows.
using NativeHandle = std::intptr_t;
inline constexpr NativeHandle NoHandle = -1;

// A regular file open for reading; its length is taken when it is opened.
class InputFile {
public:
    InputFile() = default;
    ~InputFile();
    InputFile(InputFile&& other) noexcept;
    InputFile& operator=(InputFile&& other) noexcept;

    // Opens path without waiting for anything (a FIFO without a writer, a
    // device) and refuses whatever is not a regular file (NotRegularFile), so
    // that no read can block for ever.
    static Expected<InputFile> open(const std::string& path);

    bool isOpen() const { return handle_ != NoHandle; }
    std::int64_t byteLength() const { return byteLength_; }
    // Reads up to byteCount bytes at offset: the count read, fewer only at
    // the end of the file, or the error. Safe from several threads at once.
    Expected<std::int64_t> readAt(std::int64_t offset, void* destination,
                                  std::int64_t byteCount) const;

private:
    InputFile(NativeHandle handle, std::int64_t byteLength)
        : handle_(handle), byteLength_(byteLength) {}

    NativeHandle handle_ = NoHandle;
    std::int64_t byteLength_ = 0;
};

// A file open for writing at a position of the caller's choice.
class WritableFile {
public:
    WritableFile() = default;
    // A file still open here is closed without a flush and without a result.
    ~WritableFile();
    WritableFile(WritableFile&& other) noexcept;
    WritableFile& operator=(WritableFile&& other) noexcept;

    // Creates a new file; fails with AlreadyExists when anything, a link
    // included, stands at path (nothing is followed or replaced).
    static Expected<WritableFile> createNew(const std::string& path);
    // Opens a regular file for writing where it stands, keeping its content
    // until cutToNothing; created when missing. A symbolic link at path is
    // not followed, and whatever is not a regular file is refused
    // (NotRegularFile); the open never waits on a FIFO.
    static Expected<WritableFile> openInPlace(const std::string& path);
    // Opens an existing regular file for writing and cuts it to length 0.
    // Whatever is not a regular file is refused (NotRegularFile) before
    // anything is written, and the open never waits on a FIFO.
    static Expected<WritableFile> openTruncated(const std::string& path);
    // No error when nothing stands at path or a regular file that can be
    // opened for writing; otherwise IsFolder, NotRegularFile,
    // ForeignHardLink (on POSIX, another user's file with other names in a
    // folder open to all) or the error (a read-only file, no permission).
    // Nothing is changed.
    static std::error_code checkWritable(const std::string& path);
    // Creates the program's own scratch file at path for this process,
    // removing first one that a run killed earlier left behind (on POSIX
    // only a file that bears the program's mark, which it puts on each
    // scratch file). FileInUse while another running program holds it;
    // AlreadyExists when what stands there is not proven a plain file of
    // ours (a link, a folder, a file of the user's). The hold ends when
    // the file is closed or the process ends, a kill included, so a file left
    // by a killed run is always told from one still being written.
    static Expected<WritableFile> holdScratchFile(const std::string& path);
    // The program's own scratch file for the file at target, in target's
    // folder, always made anew by this call (never reached through a link):
    // ".NAME.part" as holdScratchFile makes it, or ".NAME.<random>.part" when
    // that name is taken by anything not proven a dead run's scratch file (a
    // link, a FIFO, a folder, another user's file, a file of the user's).
    // scratchPath gets the name used, or the last one tried.
    // A file at ".NAME.part" is taken over only when it is proven a dead
    // run's (unheld and bearing the program's mark); other runs' random
    // names that are unheld are removed, and a held one under either name
    // means that another running program writes the same target: FileInUse.
    // Otherwise the creation's error.
    static Expected<WritableFile> createScratchFile(const std::string& target,
                                                    std::string& scratchPath);

    bool isOpen() const { return handle_ != NoHandle; }
    // A second handle that keeps the hold of a scratch file after close;
    // NoHandle where the system keeps none (see FileHold).
    NativeHandle duplicateHold() const;
    // The error of the last operation that failed, none when none has.
    std::error_code lastError() const { return lastError_; }

    // Moves the write position to offset bytes from the start.
    std::error_code seekTo(std::int64_t offset);
    // Writes byteLength bytes at the position and moves past them; the count
    // written, less than asked only on a failure (see lastError).
    std::size_t write(const void* bytes, std::size_t byteLength);
    // Puts everything written so far on the disk. Files that cannot be
    // flushed (a device) count as flushed.
    std::error_code flush();
    // Closes the file; closed afterwards even when it reports an error.
    std::error_code close();
    // Cuts the file to length 0 and writes from position 0 on.
    std::error_code cutToNothing();
    // Removes the file at path, which this object holds open or has just
    // closed, so that it is gone once the program ends, however it ends: an
    // open file that Windows cannot delete by name is marked to go with its
    // last handle. Safe from another thread while this one writes.
    void removeFrom(const std::string& path);

private:
    explicit WritableFile(NativeHandle handle) : handle_(handle) {}
    std::error_code fail(std::error_code error);

    NativeHandle handle_ = NoHandle;
    std::error_code lastError_;
};

// A run's hold on its scratch file that lasts beyond the file's close, until
// the file is in place: another run meanwhile finds it held, not dead.
class FileHold {
public:
    FileHold() = default;
    explicit FileHold(const WritableFile& file) : handle_(file.duplicateHold()) {}
    ~FileHold() { release(); }
    FileHold(FileHold&& other) noexcept : handle_(std::exchange(other.handle_, NoHandle)) {}
    FileHold& operator=(FileHold&& other) noexcept {
        if (this != &other) {
            release();
            handle_ = std::exchange(other.handle_, NoHandle);
        }
        return *this;
    }
    void release();

private:
    NativeHandle handle_ = NoHandle;
};

} // namespace veltrane::platform
