// The few operations on paths that the program needs. Every path is UTF-8;
// posix/ and windows/ implement them, and nothing above this folder includes a
// system header.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace veltrane::platform {

// Errors are the system's own codes (errno on POSIX, GetLastError() on
// Windows), 0 for none, or one of these codes of ours, which no system uses.
inline constexpr int NotRegularFile = -1; // a folder, a FIFO, a device or another special file
inline constexpr int AlreadyExists = -2;  // something, a link included, stands at the path
inline constexpr int FileInUse = -3;      // another running program holds the file

// The system's text for an error ("No such file or directory"), UTF-8.
std::string errorText(int error);
// The text of a failed write or close, the same on every system: "Disk full"
// when the disk or the user's quota is full, otherwise "I/O error N" with the
// system's code.
std::string writeErrorText(int error);

// The characters that separate a path's components.
#ifdef _WIN32
inline constexpr const char* PathSeparators = "\\/:";
#else
inline constexpr const char* PathSeparators = "/";
#endif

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
// target. On failure the reason (errorText) comes back, and a partly written
// target is removed.
std::optional<std::string> copyFileNoReplace(const std::string& source, const std::string& target);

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

// Moves from over to, replacing a file at to in one step: 0 or the error.
int renameOver(const std::string& from, const std::string& to);
// Moves from to to unless something already stands at to (AlreadyExists).
int renameNoReplace(const std::string& from, const std::string& to);

// The path of the program's scratch file for path: ".NAME.part" in the same
// folder, hidden and never taken for the file itself.
inline std::string scratchPathBeside(const std::string& path) {
    const std::size_t separator = path.find_last_of(PathSeparators);
    const std::size_t nameStart = separator == std::string::npos ? 0 : separator + 1;
    return path.substr(0, nameStart) + "." + path.substr(nameStart) + ".part";
}

// The path with every symbolic link resolved, when it exists; otherwise the
// path as given.
std::string resolvedPath(const std::string& path);

// Creates a new empty file in folder, named prefix + a unique hexadecimal
// number + extension (extension with its dot), and returns its path; empty
// when no file can be created there.
std::optional<std::string> createUniqueFile(const std::string& folder, const std::string& prefix,
                                            const std::string& extension);

// Makes a read-only file writable. The result tells whether it was read-only
// (so that restoreReadOnly can put that back); empty when the file's mode
// cannot be read or changed.
std::optional<bool> liftReadOnly(const std::string& path);
// Makes the file read-only again after liftReadOnly; false when it could not.
bool restoreReadOnly(const std::string& path);

// Puts the content of replacement into target's place and removes
// replacement, keeping what makes target that file: its other hard links,
// owner and mode (read-only included). Where target is the only name of a
// file that replacement can stand in for, this is one atomic rename;
// otherwise target is rewritten in place from replacement. 0 or the error;
// replacement is left as it was on failure.
int replaceFileContent(const std::string& replacement, const std::string& target);

} // namespace veltrane::platform
