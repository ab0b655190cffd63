// Putting a game's original XA file back: a conversion keeps the file it
// replaces as "NAME.bak" beside it, and a restore writes that backup over the
// XA file through the same staged, crash-safe replacement a conversion uses,
// then removes the backup (it is the file again). Shared by the command line
// and the window.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace veltrane::xa {

// Where the backup of the XA file at xaPath stands (links resolved, as the
// conversion keeps it beside the file it replaced).
std::string backupPathOf(const std::string& xaPath);
// Whether a valid XA file stands at xaPath's backup path.
bool hasValidBackup(const std::string& xaPath);

// The XA files under folder (recursively, in path order, relative to it) that
// have a backup: every "NAME.bak" whose NAME ends in ".xa" in any case.
struct BackupFolderScan {
    std::vector<std::string> xaPaths; // relative to the folder, '/' between components
    std::string error;                // empty unless the folder could not be read
};
BackupFolderScan backedUpFilesUnder(const std::string& folder);

struct RestoreResult {
    bool restored = false;
    // Why the backup was left; empty when it was restored (or could be, in a
    // dry run).
    std::string reason;
    // The file could not be written: the write or the move into place
    // failed, or the program was interrupted. The XA file is as it was.
    bool writeFailed = false;
    // Restored, but the backup could not be removed afterwards.
    std::string warning;
};

// Restores the backup of the XA file at xaPath, only when it is a valid XA
// file; with dryRun, only checks that it could. A kill or a power cut leaves
// the XA file whole, old or restored, and the backup goes only after the
// restored file is in place.
RestoreResult restoreBackup(const std::string& xaPath, bool dryRun);

} // namespace veltrane::xa
