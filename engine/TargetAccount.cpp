/*
 * Turns the account of one target path into log sentences: a warning before the run and a closing
 * line after it. The functions only read the account, and name no file when its full path is
 * empty. Both closing lines take their wording for a target that was not replaced from one shared
 * helper, so they agree on what is left at the path.
 */
#include "engine/TargetAccount.h"

#include "text/ShownText.h"

namespace veltrane {

namespace {

// What stands at the path after a run that did not replace it, as the end of
// a sentence.
std::string unreplacedState(const TargetAccount& account) {
    const std::string name = quotedName(account.fullPath);
    // A file with other names is rewritten in place, after its previous
    // content was copied whole: a failure may have cut it.
    if (!account.keptAs.empty()) {
        return name + " may hold part of the new file; the previous file is kept as " +
               quotedName(account.keptAs);
    }
    // Reached only with keptAs empty, so there is no kept copy to name. This must come before the
    // previousFileExisted test, which would call a cut file unchanged.
    if (account.damaged) {
        return name + " was written in place and holds only part of the new file";
    }
    if (account.previousFileExisted) {
        return "the previous file " + name + " is unchanged";
    }
    return "no file was made at " + name;
}

// Raises only a leading ASCII lowercase letter: "no file was made" becomes "No file was made", and
// text that starts with anything else comes back as it was.
std::string capitalized(std::string text) {
    if (!text.empty() && text.front() >= 'a' && text.front() <= 'z') {
        text.front() = static_cast<char>(text.front() - 'a' + 'A');
    }
    return text;
}

} // namespace

std::string unkeptPreviousFileWarning(const TargetAccount& account) {
    if (account.fullPath.empty() || !account.previousFileExisted) {
        return {};
    }
    std::string why;
    const std::string backup = quotedName(account.backupPath);
    switch (account.backupBlockedBy) {
    case platform::PathKind::Missing:
        return {};
    case platform::PathKind::File:
        why = backup + " already exists and is never replaced";
        break;
    case platform::PathKind::Folder:
        why = "a folder stands at " + backup;
        break;
    case platform::PathKind::Link:
        why = "a symbolic link stands at " + backup + ", and it is not followed";
        break;
    case platform::PathKind::Other:
        why = "something that is not a file (a device or a pipe) stands at " + backup;
        break;
    }
    return "Warning: The previous file " + quotedName(account.fullPath) +
           " will not be kept: " + why + ".";
}

std::string previousFileLine(const TargetAccount& account) {
    if (account.fullPath.empty()) {
        return {};
    }
    return "XA: " + capitalized(unreplacedState(account)) + ".";
}

std::string interruptedLine(const TargetAccount& account) {
    if (account.fullPath.empty()) {
        return "XA: Interrupted.";
    }
    // Tested before unreplacedState is used, because its sentences hold only for a file that was
    // not put in place: here it could call a replaced file unchanged.
    if (account.replaced) {
        std::string line = "XA: Interrupted after " + quotedName(account.fullPath) + " was written";
        if (!account.keptAs.empty()) {
            line += "; the previous file is kept as " + quotedName(account.keptAs);
        }
        return line + ".";
    }
    return "XA: Interrupted: " + unreplacedState(account) + ".";
}

} // namespace veltrane
