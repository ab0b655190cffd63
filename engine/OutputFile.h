// The XA file as the conversion run sees it: created anew, positioned and
// written in bytes, closed with a result. Injectable, so that a test can make
// any one operation fail without a full disk.
#pragma once

#include "engine/TargetAccount.h"
#include "platform/File.h"
#include "platform/Termination.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <system_error>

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
    // Closes the file and puts it at its path: no error when everything
    // written is safely there. The object is closed afterwards either way.
    virtual std::error_code close() = 0;
    // Closes the file after a failed write and keeps nothing of it, so that
    // the file that stood at the path before stays as it was.
    virtual void discard() { close(); }
    virtual bool isOpen() const = 0;

    // After a failed open: the error that says why (none when there is none
    // to tell).
    virtual std::error_code openError() const { return {}; }
    // After a successful open: true when the file is written where it
    // stands, so that a failure from the first write on damages the
    // previous file.
    virtual bool writesInPlace() const { return false; }
    // After a successful close: the path where the file that was replaced
    // is kept, empty when none was kept. After a failed close that may have
    // damaged the file at the path (rewritten in place): where its previous
    // content is kept whole.
    virtual std::string keptPreviousFile() const { return {}; }
    // After a failed write or positioning: the error that says why (none
    // when there is none to tell).
    virtual std::error_code writeError() const { return {}; }
    // After a failed close: true when the file was complete and closed, and
    // only putting it in the previous file's place failed.
    virtual bool moveFailed() const { return false; }
    // From open on: what stands at the path and what becomes of it (an
    // empty account when the file cannot tell).
    virtual TargetAccount targetAccount() const { return {}; }
};

// A new file written beside its target and put in the target's place only
// once it is complete, so that a failed write, a kill or a power cut never
// leaves a half file under the target's name. The scratch file is always a
// new file that this object creates itself (see
// platform::WritableFile::createScratchFile: ".NAME.part", or
// ".NAME.<random>.part" when anything else stands there); nothing planted at
// its name is written through. Until it is put in place, an interrupt (see
// Termination.h) removes it, and so does the object when it dies. Every
// writer of the program's outputs stages them through this type.
//
// Where a folder takes no new file at all, a writer may instead write the
// target in place (openInPlace); the object then only holds the file open.
class StagedOutputFile {
public:
    // How putInPlace ended.
    struct Result {
        bool interrupted = false;   // the program is ending: nothing was moved, and
                                    // its clean-up removes the scratch file
        std::error_code closeError; // closing the file
        std::error_code moveError;  // moving it into place (not tried after a failed close)
        std::error_code error() const { return closeError ? closeError : moveError; }
    };
    // Puts the closed scratch file at scratchPath into its target's place,
    // the scratch file left where it was on failure.
    using Move = std::function<std::error_code(const std::string& scratchPath)>;

    StagedOutputFile() = default;
    // A file still open here is discarded.
    ~StagedOutputFile() { discard(); }
    StagedOutputFile(const StagedOutputFile&) = delete;
    StagedOutputFile& operator=(const StagedOutputFile&) = delete;

    // Creates the scratch file for target, open for writing from position 0
    // (FileInUse while another running program writes the same target); the
    // claim on target lasts until the file is put in place or discarded.
    // scratchPath() names the file, or the one that was tried.
    std::error_code create(const std::string& target);
    // Opens target itself for writing where it stands (see
    // platform::WritableFile::openInPlace).
    std::error_code openInPlace(const std::string& target);

    bool isOpen() const { return file_.isOpen(); }
    // True while the file is the target itself, not a scratch file.
    bool writesInPlace() const { return isOpen() && scratchPath_.empty(); }
    const std::string& scratchPath() const { return scratchPath_; }
    platform::WritableFile& file() { return file_; }
    const platform::WritableFile& file() const { return file_; }

    // Closes the file and, when it is a scratch file, moves it into place
    // with move, in one step that an interrupt waits for: an interrupt finds
    // either the scratch file or the file in place. A scratch file that could
    // not be closed or moved is removed. Closed afterwards either way.
    Result putInPlace(const Move& move);
    // Closes the file and removes the scratch file, so that whatever stands
    // at the target stays as it was. Nothing happens when no file is open.
    void discard();

private:
    platform::WritableFile file_;
    // The claim on the target, kept from the creation until the file is in
    // place: closing the file alone must not let another run take it for a
    // dead one's.
    platform::FileHold hold_;
    std::string scratchPath_; // empty when writing in place
    platform::TerminationCleanup scratchCleanup_;
};

// The XA file on disk, replaced without risk to the file it replaces: the new
// content is staged (StagedOutputFile: ".NAME.part", never taken for an XA
// file, or ".NAME.<random>.part" when anything the run did not make stands at
// that name), and moved over the file only once it is written, flushed and
// closed. Until then, after any failure, and after a kill or a power cut, the
// previous file stays as it was; an interrupt removes the scratch file.
//
// A symbolic link is followed only when it belongs to the user or to the
// owner of its folder (otherwise open fails with ForeignLink), and stays a
// link: the file it names gets the new content, or is created when the link
// dangles. A file that the new one replaces is kept as "NAME.bak" when no such
// file exists yet (see keepPreviousFile). Where the folder takes no new file at
// all, the file itself is written in place (writesInPlace), as the only way
// left to write it; it is cut only at the first write, so a run that fails
// before writing leaves it as it was.
class DiskOutputFile final : public OutputFile {
public:
    DiskOutputFile() = default;
    // A file still open here was abandoned by an exception: it is discarded.
    ~DiskOutputFile() override;
    DiskOutputFile(const DiskOutputFile&) = delete;
    DiskOutputFile& operator=(const DiskOutputFile&) = delete;

    // Refuses a path that names a folder, a FIFO or a device, a file that
    // cannot be written (read-only), or a link that another user made, before
    // anything is written; openError says why.
    bool open(const std::string& path) override;
    bool seekTo(std::int64_t offset) override;
    std::size_t write(const std::uint8_t* bytes, std::size_t byteLength) override;
    std::error_code close() override;
    void discard() override;
    bool isOpen() const override { return staged_.isOpen(); }
    std::error_code openError() const override { return openError_; }
    bool writesInPlace() const override { return staged_.writesInPlace(); }
    std::string keptPreviousFile() const override { return keptPreviousFile_; }
    std::error_code writeError() const override { return staged_.file().lastError(); }
    bool moveFailed() const override { return moveFailed_; }
    TargetAccount targetAccount() const override { return account_; }

    // Where an interrupt that ends the program while a file is open tells
    // what became of the previous file (interruptedLine), after the scratch
    // file is removed; nothing is told without it.
    void reportOnInterrupt(std::function<void(const std::string& line)> report) {
        interruptReport_ = std::move(report);
    }

    // Whether a replaced file is kept as "NAME.bak" (on unless turned off);
    // an existing "NAME.bak" is never replaced, so it holds the oldest file.
    void keepPreviousFile(bool keep) { keepPreviousFile_ = keep; }

    // The scratch file that the new content of target is written to when
    // nothing else stands at that name.
    static std::string scratchPathFor(const std::string& target);
    // Where the file that target replaces is kept.
    static std::string backupPathFor(const std::string& target);
    // The scratch file in use while open; empty when writing in place.
    const std::string& scratchPath() const { return staged_.scratchPath(); }

private:
    // In place, the file is cut at the first write or positioning.
    bool cutIfPending();

    StagedOutputFile staged_;
    std::string targetPath_; // links resolved
    std::error_code openError_;
    bool cutPending_ = false;
    bool keepPreviousFile_ = true;
    std::string keptPreviousFile_;
    bool moveFailed_ = false;
    // Changed only where an interrupt waits (runUninterrupted), so that its
    // report reads it whole.
    TargetAccount account_;
    std::function<void(const std::string&)> interruptReport_;
    // Last: withdrawn before anything it reads goes.
    platform::TerminationCleanup interruptCleanup_;
};

// Binds file to path and creates the file for writing (see OutputFile::open).
// Nothing is logged or raised.
bool OpenOutputFile(OutputFile& file, const std::string& path);

} // namespace veltrane
