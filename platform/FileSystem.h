// The few operations on paths that the program needs. Every path is UTF-8;
// posix/ and windows/ implement them, and nothing above this folder includes a
// system header.
#pragma once

#include "platform/Error.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace veltrane::platform {

// The characters that separate a path's components, and the system's own.
#ifdef _WIN32
inline constexpr const char* PathSeparators = "\\/:";
inline constexpr char PathSeparator = '\\';
#else
inline constexpr const char* PathSeparators = "/";
inline constexpr char PathSeparator = '/';
#endif

// folder with a separator at its end, the system's own when it has none.
inline std::string withTrailingSeparator(std::string folder) {
    if (folder.empty() || (folder.back() != '/' && folder.back() != PathSeparator)) {
        folder += PathSeparator;
    }
    return folder;
}

// A path as std::filesystem takes it, and back: its constructor from
// std::string reads the system's narrow code page on Windows, not UTF-8.
inline std::filesystem::path toPath(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}
inline std::string fromPath(const std::filesystem::path& path) {
    const std::u8string utf8 = path.u8string();
    return std::string(utf8.begin(), utf8.end());
}

// The folder that holds the running program, ending in its separator.
std::string programFolder();

// True when a regular file (not a folder) exists at path.
bool fileExists(const std::string& path);
// True when the system says that nothing at all stands at path (a dangling
// link included); false when something does, or when it cannot tell.
bool pathIsMissing(const std::string& path);

// Copies source to target; never replaces anything that already stands at
// target (AlreadyExists). A partly written target is removed.
std::error_code copyFileNoReplace(const std::string& source, const std::string& target);

// True when a and b name one file: compared by the file itself (device and
// inode; volume and file index on Windows), so a second hard link, a "./"
// prefix or a symbolic link is the same file. A path that does not exist yet
// is named by its existing parent folder and its last component, so two
// spellings of one file still to be written are the same file too. False when
// either cannot be resolved.
bool isSameFile(const std::string& a, const std::string& b);

// What isSameFile compares: the file itself (device and inode; volume and
// file index on Windows), or for a path still to be created its existing
// parent folder and its last component (lower case on Windows, where names
// ignore case). Empty when the path cannot be resolved. One look-up per path,
// so that many paths can be compared through a hash of their identities.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t file = 0;
    std::string missingName;
    bool operator==(const FileIdentity&) const = default;
};
struct FileIdentityHash {
    std::size_t operator()(const FileIdentity& identity) const noexcept {
        const std::size_t name = std::hash<std::string>{}(identity.missingName);
        return std::hash<std::uint64_t>{}(identity.file * 0x9E3779B97F4A7C15ull ^ identity.volume) ^
               (name << 1);
    }
};
std::optional<FileIdentity> fileIdentity(const std::string& path);

// Deletes a file, a read-only one too; false when it could not.
bool deleteFile(const std::string& path);

// Moves from over to, replacing a file at to in one step.
std::error_code renameOver(const std::string& from, const std::string& to);
// Moves from to to unless something already stands at to (AlreadyExists).
std::error_code renameNoReplace(const std::string& from, const std::string& to);

// The path of the program's scratch file for path: ".NAME.part" in the same
// folder, hidden and never taken for the file itself.
inline std::string scratchPathBeside(const std::string& path) {
    const std::size_t separator = path.find_last_of(PathSeparators);
    const std::size_t nameStart = separator == std::string::npos ? 0 : separator + 1;
    return path.substr(0, nameStart) + "." + path.substr(nameStart) + ".part";
}

// Whether the last component of path is short enough for its folder's file
// system (255 bytes on most POSIX file systems, 255 UTF-16 units on Windows).
bool nameFitsFolder(const std::string& path);

// What stands at a path, a symbolic link not followed.
enum class PathKind { Missing, File, Folder, Link, Other };
PathKind pathKindOf(const std::string& path);

// The path made absolute against the current folder, for messages that must
// say where a file is; the path as given when that fails.
std::string absolutePath(const std::string& path);

// The path with every symbolic link resolved, when it exists; otherwise the
// path as given.
std::string resolvedPath(const std::string& path);

// The file that a write to path must reach: path itself, or where path is a
// symbolic link (or a chain of them) the file it names, which may still be
// missing (a dangling link names the file to create). A link is followed only
// when it belongs to the user running the program or to the owner of its
// folder, whatever the system's own setting, so that a link that another
// user planted in a shared folder (/tmp) never turns a write to a file of
// the user's elsewhere: ForeignLink.
Expected<std::string> resolveLinksToWrite(const std::string& path);

// Creates a new empty file in folder, named prefix + a unique hexadecimal
// number + extension (extension with its dot), and returns its path.
Expected<std::string> createUniqueFile(const std::string& folder, const std::string& prefix,
                                       const std::string& extension);

// Makes a read-only file writable. The result tells whether it was read-only
// (so that restoreReadOnly can put that back), or why the file's mode cannot
// be read or changed.
Expected<bool> liftReadOnly(const std::string& path);
// Makes the file read-only again after liftReadOnly; false when it could not.
bool restoreReadOnly(const std::string& path);

// Puts the content of replacement into target's place and removes
// replacement, keeping what makes target that file: its other hard links,
// owner and mode (read-only included). Where target is the only name of a
// file that replacement can stand in for, this is one atomic rename;
// otherwise target is rewritten in place from replacement. Once target has
// been looked at, every step reaches it through an open handle: a target that
// has become a symbolic link is refused (ForeignLink), and so is a name
// given to another file meanwhile (TargetChanged), never followed. On
// failure replacement is left as it was.
//
// With a backup path, a file that target replaces is first kept there,
// unless something already stands at backup (it is never replaced): as a
// second hard link where the file system has them and the replacement is a
// rename, otherwise as a copy. backupMade tells whether it was; a backup made
// for a rename that then fails is removed again.
//
// A rewrite in place never begins before the previous content is kept whole:
// in the backup, or else in a hidden copy beside target that is removed
// once the rewrite has succeeded. When the rewrite fails (or the program is
// killed), target may hold part of the new file and the copy stays:
// previousKeptAt then names it.
std::error_code replaceFileContent(const std::string& replacement, const std::string& target,
                                   const std::string& backup = {}, bool* backupMade = nullptr,
                                   std::string* previousKeptAt = nullptr);

namespace testing {
// Called by replaceFileContent at its moments ("prepared": the target looked
// at; "kept": its previous content kept, before a rewrite in place;
// "rewriting": the target cut and being rewritten), so that a test can change
// what stands at the path just then. Empty outside tests.
inline std::function<void(const char* moment, const std::string& target)> replacementMoment;
} // namespace testing

} // namespace veltrane::platform
