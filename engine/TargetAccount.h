// What became of the file at an XA file's path, told in the log: whether the
// previous file is kept, unchanged, or replaced, and where. A user who loses
// a version of a file must have been told so before the run.
#pragma once

#include "platform/FileSystem.h"

#include <string>

namespace veltrane {

struct TargetAccount {
    std::string fullPath;             // the file written: absolute, links followed; empty
                                      // when the writer cannot tell (nothing is said then)
    bool previousFileExisted = false; // a file stood there when the run began
    bool damaged = false;             // it was written in place and cut: it holds part of
                                      // the new file only
    bool replaced = false;            // the new file was put in its place
    std::string keptAs;               // where the replaced file is kept, when it is
    // What stands at the backup's name and keeps the previous file from
    // being kept there (Missing: nothing does, or no backup is wanted).
    platform::PathKind backupBlockedBy = platform::PathKind::Missing;
    std::string backupPath; // absolute
};

// Before the run: the warning that the previous file will not be kept, and
// why; empty when it will be, or when there is none.
std::string unkeptPreviousFileWarning(const TargetAccount& account);

// After a run that did not put its file in place: what stands at the path
// now ("XA: The previous file "…" is unchanged."); empty when unknown.
std::string previousFileLine(const TargetAccount& account);

// The last line of a run that an interrupt ends.
std::string interruptedLine(const TargetAccount& account);

} // namespace veltrane
