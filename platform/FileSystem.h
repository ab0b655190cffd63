// The few file-system operations the front ends need, on POSIX.
#pragma once

#include <optional>
#include <string>

namespace veltrane::platform {

// The folder that holds the running program, ending in '/'.
std::string programFolder();

// True when a regular file (not a folder) exists at path.
bool fileExists(const std::string& path);

// Copies source to target; never replaces anything that already stands at
// target. On failure the reason (strerror text) comes back, and a partly
// written target is removed.
std::optional<std::string> copyFileNoReplace(const std::string& source, const std::string& target);

// True when a and b name one file: compared by the file itself (device and
// inode), so a second hard link, a "./" prefix or a symbolic link is the same
// file. A path that does not exist yet is named by its existing parent folder
// and its last component, so two spellings of one file still to be written
// are the same file too. False when either cannot be resolved.
bool isSameFile(const std::string& a, const std::string& b);

// Deletes a file; false when it could not.
bool deleteFile(const std::string& path);

// Creates a new empty file in folder, named prefix + a unique hexadecimal
// number + extension (extension with its dot), and returns its path; empty
// when no file can be created there.
std::optional<std::string> createUniqueFile(const std::string& folder, const std::string& prefix,
                                            const std::string& extension);

} // namespace veltrane::platform
