// What the shared logic of this folder needs from the system, implemented
// once in posix/ and once in windows/. For platform/ itself: nothing outside
// this folder includes it.
#pragma once

#include "platform/Error.h"
#include "platform/File.h"

#include <cstdint>
#include <string>
#include <utility>

namespace veltrane::platform::native {

// What the system's error code means (ErrorCodes.cpp); Unknown for a code
// the table does not know.
ErrorCondition errorCondition(int code);
// The system's English text for a code the table does not know, with the
// code, UTF-8, without a final period: never the system's translated text,
// so that the log reads the same everywhere.
std::string untabledErrorText(int code);

// The operations under InputFile and WritableFile, on an open handle. Each
// moves at most what one system call can, so that the loops over them can be
// the same everywhere.
//
// Reads up to byteCount bytes at offset: the count, 0 only at the end.
Expected<std::int64_t> readSome(NativeHandle handle, std::int64_t offset, void* destination,
                                std::int64_t byteCount);
// Writes up to byteLength bytes at the position: the count, never 0.
Expected<std::size_t> writeSome(NativeHandle handle, const void* bytes, std::size_t byteLength);
std::error_code seek(NativeHandle handle, std::int64_t offset);
// Cuts the file to length 0, the position at 0.
std::error_code cutToNothing(NativeHandle handle);
// Files that cannot be flushed (a device) count as flushed.
std::error_code flush(NativeHandle handle);
std::error_code closeHandle(NativeHandle handle);
// The error of an operation on a file that is not open.
std::error_code notOpenError();

// How replaceFileContent puts the replacement in the target's place.
enum class Replacement {
    Create,  // nothing stands at the target: the replacement is moved there
    Rename,  // one atomic move keeps what makes the target that file
    Rewrite, // the target is rewritten in place (other hard links see it)
};
// The target of a replacement as prepareReplacement found and checked it,
// held open (on POSIX with its folder) so that every later step reaches that
// very file through its handle: a name that changed meanwhile is refused,
// never followed.
class ReplacementTarget {
public:
    explicit ReplacementTarget(std::string path) : path(std::move(path)) {}
    ~ReplacementTarget();
    ReplacementTarget(const ReplacementTarget&) = delete;
    ReplacementTarget& operator=(const ReplacementTarget&) = delete;

    std::string path;
    Replacement way = Replacement::Create;
    NativeHandle folder = NoHandle; // the target's folder, for calls relative to it
    NativeHandle file = NoHandle;   // the target itself, once it exists
    bool writable = false;          // file is open for writing
    std::uint32_t mode = 0;         // the target's mode, put back after a rewrite
};
// Looks at target and readies replacement to stand in for it (on POSIX, its
// owner and mode). A target that has become a symbolic link is refused
// (ForeignLink), never followed; anything else but a regular file too
// (NotRegularFile), and so is another user's file with other hard links in a
// folder open to all (ForeignHardLink).
std::error_code prepareReplacement(const std::string& replacement, ReplacementTarget& target);
// Keeps the target's content at backup, a new name in its folder, never over
// anything that stands there (AlreadyExists): a second hard link when
// asHardLink and the file system has them, otherwise a copy read through the
// target's handle.
std::error_code keepBackup(ReplacementTarget& target, const std::string& backup, bool asHardLink);
// Moves replacement over target in one step.
std::error_code moveOver(const std::string& replacement, ReplacementTarget& target);
// Rewrites target in place from the content of replacement, so that target
// stays the same file, and then removes replacement. TargetChanged when the
// target's name no longer names the file that was checked.
std::error_code rewriteInPlace(const std::string& replacement, ReplacementTarget& target);

// The program's own scratch file, created new at path and held (see
// WritableFile::holdScratchFile); AlreadyExists when anything stands there or
// it vanished before it was held.
Expected<NativeHandle> createHeldFile(const std::string& path);
// Claims target for the run whose scratch file is ownScratch: FileInUse while
// another run holds a scratch file of target's; scratch files of target's
// that are proven a dead run's are removed, anything else is left alone.
std::error_code claimTarget(const std::string& target, const std::string& ownScratch);
// A second handle on an open file that keeps its hold after the file itself
// is closed; NoHandle where the system keeps no such hold.
NativeHandle duplicateHold(NativeHandle handle);

// The folder of an installed program's modules, for a program in folder
// (with its separator at the end); empty where the modules stand only beside
// the program.
std::string installedModuleFolder(const std::string& folder);

} // namespace veltrane::platform::native
