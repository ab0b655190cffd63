#include "platform/FileSystem.h"

#include "platform/posix/Descriptor.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace veltrane::platform {

namespace {

// Copies everything from in to out, then flushes and closes out: 0 or the
// first error.
int copyFlushAndClose(int in, Descriptor& out) {
    int error = copyContent(in, out.get());
    if (error == 0 && ::fsync(out.get()) != 0 && errno != EINVAL) {
        error = errno;
    }
    const int closeError = out.close();
    return error != 0 ? error : closeError;
}

std::string withSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/') {
        folder += '/';
    }
    return folder;
}

std::optional<FileIdentity> identify(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        return FileIdentity{
            static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino), {}};
    }
    if (errno != ENOENT || path.empty() || path.back() == '/') {
        return std::nullopt;
    }
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string parent =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    if (name.empty() || name == "." || name == "..") {
        return std::nullopt;
    }
    if (::stat(parent.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return std::nullopt;
    }
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                        static_cast<std::uint64_t>(info.st_ino), name};
}

// Rewrites target from the content of replacement, in place, so that target
// stays the same file; the mode is put back afterwards, since a write by
// anyone but root clears the set-user-ID and set-group-ID bits.
int rewriteInPlace(const std::string& replacement, const std::string& target,
                   const struct stat& targetInfo) {
    Descriptor in(::open(replacement.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.isOpen()) {
        return errno;
    }
    Descriptor out(
        ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
    if (!out.isOpen()) {
        return errno;
    }
    const int error = copyFlushAndClose(in.get(), out);
    ::chmod(target.c_str(), targetInfo.st_mode & 07777);
    if (error == 0) {
        ::unlink(replacement.c_str());
    }
    return error;
}

// Copies the regular file source to a new file target, never replacing
// anything at target (AlreadyExists): 0 or the error; a partly written target
// is removed.
int copyNoReplace(const std::string& source, const std::string& target) {
    Descriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!in.isOpen()) {
        return errno;
    }
    struct stat info {};
    if (::fstat(in.get(), &info) != 0) {
        return errno;
    }
    if (!S_ISREG(info.st_mode)) {
        return NotRegularFile;
    }
    // O_EXCL: fails when anything, a link included, already stands at target.
    Descriptor out(
        ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, info.st_mode & 0777));
    if (!out.isOpen()) {
        return errno == EEXIST ? AlreadyExists : errno;
    }
    const int error = copyFlushAndClose(in.get(), out);
    if (error != 0) {
        ::unlink(target.c_str());
    }
    return error;
}

// Keeps target at backup: a second hard link when asked and the file system
// has them, otherwise a copy. AlreadyExists when backup is taken.
int keepBackup(const std::string& target, const std::string& backup, bool asHardLink) {
    if (asHardLink) {
        if (::link(target.c_str(), backup.c_str()) == 0) {
            return 0;
        }
        if (errno == EEXIST) {
            return AlreadyExists;
        }
        if (errno != EXDEV && errno != EPERM && errno != EMLINK && errno != ENOTSUP &&
            errno != EOPNOTSUPP && errno != ENOSYS) {
            return errno;
        }
    }
    return copyNoReplace(target, backup);
}

std::string parentFolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

std::string errorText(int error) {
    switch (error) {
    case NotRegularFile:
        return "not a regular file";
    case AlreadyExists:
        return std::strerror(EEXIST);
    case FileInUse:
        return "in use by another running program";
    case ForeignLink:
        return "a symbolic link made by another user";
    case IsFolder:
        return "a folder";
    default:
        return std::strerror(error);
    }
}

std::string writeErrorText(int error) {
    // A quota that is used up stops the writing exactly as a full disk does.
    if (error == ENOSPC || error == EDQUOT) {
        return "Disk full";
    }
    return "I/O error " + std::to_string(error);
}

std::optional<FileIdentity> fileIdentity(const std::string& path) {
    return identify(path);
}

bool isSameFile(const std::string& a, const std::string& b) {
    const auto first = identify(a);
    const auto second = identify(b);
    return first && second && *first == *second;
}

std::string programFolder() {
    std::vector<char> buffer(PATH_MAX + 1);
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (length <= 0) {
        return "./";
    }
    std::string path(buffer.data(), static_cast<size_t>(length));
    return path.substr(0, path.rfind('/') + 1);
}

bool pathIsMissing(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

bool fileExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::optional<std::string> copyFileNoReplace(const std::string& source, const std::string& target) {
    const int error = copyNoReplace(source, target);
    if (error == 0) {
        return std::nullopt;
    }
    return errorText(error == AlreadyExists ? EEXIST : error);
}

bool deleteFile(const std::string& path) {
    return ::unlink(path.c_str()) == 0;
}

int renameOver(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int renameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno == EEXIST) {
        return AlreadyExists;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return errno;
    }
    // A file system without the flag: a hard link fails just as well when
    // the name is taken.
    if (::link(from.c_str(), to.c_str()) != 0) {
        return errno == EEXIST ? AlreadyExists : errno;
    }
    ::unlink(from.c_str());
    return 0;
}

std::string resolvedPath(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
        return path;
    }
    std::string result(resolved);
    std::free(resolved);
    return result;
}

int resolveLinksToWrite(const std::string& path, std::string& resolved) {
    std::string current = path;
    // The system's own limit on links in one path.
    for (int hop = 0; hop < 40; ++hop) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0) {
            if (errno != ENOENT) {
                return errno;
            }
            resolved = current;
            return 0;
        }
        if (!S_ISLNK(info.st_mode)) {
            resolved = current;
            return 0;
        }
        const std::string folder = parentFolderOf(current);
        struct stat folderInfo {};
        if (::stat(folder.c_str(), &folderInfo) != 0) {
            return errno;
        }
        if (info.st_uid != ::geteuid() && info.st_uid != folderInfo.st_uid) {
            return ForeignLink;
        }
        std::vector<char> target(
            static_cast<std::size_t>(info.st_size > 0 ? info.st_size : PATH_MAX) + 1);
        const ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
        if (length < 0) {
            return errno;
        }
        if (static_cast<std::size_t>(length) >= target.size()) {
            return ENAMETOOLONG; // the link changed while it was read
        }
        const std::string named(target.data(), static_cast<std::size_t>(length));
        current = !named.empty() && named.front() == '/' ? named : folder + "/" + named;
    }
    return ELOOP;
}

bool isRefusedByFolder(int error) {
    return error == EACCES || error == EPERM || error == ENAMETOOLONG;
}

WriteRefusal writeRefusalOf(int error) {
    switch (error) {
    case ENOENT:
        return WriteRefusal::MissingFolder;
    case EACCES:
    case EPERM:
    case EROFS:
        return WriteRefusal::AccessDenied;
    case ETXTBSY:
    case FileInUse:
        return WriteRefusal::InUse;
    case ENOSPC:
    case EDQUOT:
        return WriteRefusal::DiskFull;
    case EISDIR:
        return WriteRefusal::Folder;
    case NotRegularFile:
        return WriteRefusal::NotAFile;
    case ForeignLink:
        return WriteRefusal::ForeignLink;
    case IsFolder:
        return WriteRefusal::Folder;
    default:
        return WriteRefusal::Other;
    }
}

std::optional<std::string> createUniqueFile(const std::string& folder, const std::string& prefix,
                                            const std::string& extension) {
    std::random_device seed;
    std::mt19937 random(seed());
    std::uniform_int_distribution<unsigned> number(1, 0xFFFF);
    const std::string base = withSlash(folder) + prefix;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%X", number(random));
        std::string path = base + hex + extension;
        Descriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        if (file.isOpen()) {
            return path;
        }
        if (errno != EEXIST) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<bool> liftReadOnly(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    if ((info.st_mode & S_IWUSR) != 0) {
        return false;
    }
    if (::chmod(path.c_str(), (info.st_mode & 07777) | S_IWUSR) != 0) {
        return std::nullopt;
    }
    return true;
}

bool restoreReadOnly(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 &&
           ::chmod(path.c_str(), info.st_mode & 07777 & ~mode_t{S_IWUSR}) == 0;
}

int replaceFileContent(const std::string& replacement, const std::string& target,
                       const std::string& backup, bool* backupMade) {
    if (backupMade != nullptr) {
        *backupMade = false;
    }
    struct stat targetInfo {};
    if (::lstat(target.c_str(), &targetInfo) != 0) {
        return errno == ENOENT ? renameOver(replacement, target) : errno;
    }
    // The run resolved every link it may follow before it began; a link
    // found here now was put there since, and is not written through.
    if (S_ISLNK(targetInfo.st_mode)) {
        return ForeignLink;
    }
    if (!S_ISREG(targetInfo.st_mode)) {
        return NotRegularFile;
    }
    struct stat replacementInfo {};
    if (::stat(replacement.c_str(), &replacementInfo) != 0) {
        return errno;
    }
    // A rename keeps the file's identity only when target is its one name and
    // the replacement can take its owner (chown first: it clears the
    // set-user-ID bit that chmod then puts back).
    bool renameKeepsIdentity =
        targetInfo.st_nlink == 1 && targetInfo.st_dev == replacementInfo.st_dev;
    if (renameKeepsIdentity && (replacementInfo.st_uid != targetInfo.st_uid ||
                                replacementInfo.st_gid != targetInfo.st_gid)) {
        renameKeepsIdentity =
            ::chown(replacement.c_str(), targetInfo.st_uid, targetInfo.st_gid) == 0;
    }
    if (renameKeepsIdentity) {
        renameKeepsIdentity = ::chmod(replacement.c_str(), targetInfo.st_mode & 07777) == 0;
    }
    // A rewrite in place changes the file itself, so its backup must be a
    // copy: a second link would be rewritten with it.
    bool madeBackup = false;
    if (!backup.empty()) {
        const int error = keepBackup(target, backup, renameKeepsIdentity);
        if (error != 0 && error != AlreadyExists) {
            return error;
        }
        madeBackup = error == 0;
    }
    const int error = renameKeepsIdentity ? renameOver(replacement, target)
                                          : rewriteInPlace(replacement, target, targetInfo);
    if (error != 0 && madeBackup) {
        ::unlink(backup.c_str());
        madeBackup = false;
    }
    if (backupMade != nullptr) {
        *backupMade = madeBackup;
    }
    return error;
}

} // namespace veltrane::platform
