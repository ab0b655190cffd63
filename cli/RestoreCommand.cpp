/*
 * Turns PATH into a list of XA files, tries to restore each one's backup and makes an exit status
 * of the tally. The option parser fills path_ and dryRun_, which declareOptions binds by
 * reference, so run comes after parsing. A file that cannot be restored is counted and the loop
 * goes on, while a PATH that cannot be read ends the run before any file is touched.
 */
#include "cli/RestoreCommand.h"

#include "cli/ExitStatus.h"
#include "xa/BackupRestore.h"

#include "platform/FileSystem.h"
#include "platform/FolderTree.h"
#include "platform/Termination.h"
#include "text/ShownText.h"

#include <string>
#include <vector>

namespace veltrane::cli {

std::string RestoreCommand::summary() const {
    return "Put the original XA files kept as NAME.bak back in place";
}

void RestoreCommand::declareOptions(CLI::App& command) {
    command.add_option("PATH", path_, "An XA file, or a folder to restore every XA file under")
        ->required();
    command.add_flag("--dry-run", dryRun_, "List what would be restored, change nothing");
    // The exit codes stand here as plain text, so a change to what run returns must be made here
    // too.
    command.footer(
        "Each NAME.bak that is a valid XA file replaces NAME.xa the way a conversion replaces "
        "a file: NAME.xa stays whole, old or restored, whatever happens meanwhile, and the "
        "backup is removed once the restored file is in place. A backup that is not a valid XA "
        "file is left, and said why.\n\n"
        "Exits with 0 when every backup was restored (or could be, with --dry-run), 1 when one "
        "was left, 3 when PATH cannot be read, 5 when a restored file could not be written.\n\n" +
        std::string(ExitStatusHelp));
}

int RestoreCommand::run(CommandContext& context) {
    // The names the listing shows: relative to a folder, as given for a file.
    std::string base;
    // Each entry is appended to base to get the path to open. For a single file base stays empty
    // and the entry is path_ itself; for a folder "music", the entry "a.xa" is opened as
    // "music/a.xa" but listed as "a.xa".
    std::vector<std::string> xaPaths;
    if (platform::folderExists(path_)) {
        const xa::BackupFolderScan scan = xa::backedUpFilesUnder(path_);
        if (!scan.error.empty()) {
            context.err << "veltrane: cannot read the folder " << quotedName(path_) << ": "
                        << scan.error << "\n";
            return ExitBadInput;
        }
        base = platform::withTrailingSeparator(path_);
        xaPaths = scan.xaPaths;
    } else if (platform::fileExists(path_) || platform::fileExists(xa::backupPathOf(path_))) {
        // A file whose XA was deleted can still get its original back.
        xaPaths.push_back(path_);
    } else {
        context.err << "veltrane: " << quotedName(path_) << " does not exist\n";
        return ExitBadInput;
    }

    platform::endCleanlyOnInterrupt();
    int restored = 0;
    int left = 0;
    bool writeFailed = false;
    for (const std::string& name : xaPaths) {
        const xa::RestoreResult result = xa::restoreBackup(base + name, dryRun_);
        // An empty reason is the mark of success, in a dry run too; a warning can come with it and
        // does not change the count.
        if (result.reason.empty()) {
            ++restored;
            context.out << (dryRun_ ? "Would restore " : "Restored ") << quotedName(name) << "\n";
            if (!result.warning.empty()) {
                context.err << "Warning: " << quotedName(name) << ": " << result.warning << "\n";
            }
        } else {
            ++left;
            // Once set it stays set, even when a later file is left for another reason.
            writeFailed = writeFailed || result.writeFailed;
            context.out << "Left " << quotedName(name) << ": " << shownText(result.reason) << "\n";
        }
        // Tested after a file is done, so that a stop falls between two files and the tally is
        // still printed.
        if (platform::isTerminating()) {
            break;
        }
    }
    context.out << (dryRun_ ? "Restore (dry run): " : "Restore: ") << restored
                << (dryRun_ ? " to restore, " : " restored, ") << left << " left\n";
    // A failed write outranks the other reasons: with 3 restored and 2 left, one of them by a
    // failed write, the result is ExitWriteFailed. A folder without backups counts 0 and 0 and is
    // a success.
    if (writeFailed) {
        return ExitWriteFailed;
    }
    return left > 0 ? ExitFailed : ExitSuccess;
}

} // namespace veltrane::cli
