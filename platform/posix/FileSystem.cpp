#include "platform/FileSystem.h"

#include "platform/SystemCalls.h"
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

std::error_code errnoError() {
    return systemError(errno);
}

// Copies everything from in to out, then flushes and closes out; the first
// error.
std::error_code copyFlushAndClose(int in, Descriptor& out) {
    std::error_code error = copyContent(in, out.get());
    if (!error && ::fsync(out.get()) != 0 && errno != EINVAL) {
        error = errnoError();
    }
    const std::error_code closeError = out.close();
    return error ? error : closeError;
}

} // namespace

std::optional<FileIdentity> fileIdentity(const std::string& path) {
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

std::error_code copyFileNoReplace(const std::string& source, const std::string& target) {
    Descriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!in.isOpen()) {
        return errnoError();
    }
    struct stat info {};
    if (::fstat(in.get(), &info) != 0) {
        return errnoError();
    }
    if (!S_ISREG(info.st_mode)) {
        return Errc::NotRegularFile;
    }
    // O_EXCL: fails when anything, a link included, already stands at target.
    Descriptor out(
        ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, info.st_mode & 0777));
    if (!out.isOpen()) {
        return errno == EEXIST ? Errc::AlreadyExists : errnoError();
    }
    const std::error_code error = copyFlushAndClose(in.get(), out);
    if (error) {
        ::unlink(target.c_str());
    }
    return error;
}

bool deleteFile(const std::string& path) {
    return ::unlink(path.c_str()) == 0;
}

std::error_code renameOver(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) == 0 ? std::error_code() : errnoError();
}

std::error_code renameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return {};
    }
    if (errno == EEXIST) {
        return Errc::AlreadyExists;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return errnoError();
    }
    // A file system without the flag: a hard link fails just as well when
    // the name is taken.
    if (::link(from.c_str(), to.c_str()) != 0) {
        return errno == EEXIST ? Errc::AlreadyExists : errnoError();
    }
    ::unlink(from.c_str());
    return {};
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

namespace {

std::string parentFolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

Expected<std::string> resolveLinksToWrite(const std::string& path) {
    std::string current = path;
    // The system's own limit on links in one path.
    for (int hop = 0; hop < 40; ++hop) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0) {
            if (errno != ENOENT) {
                return errnoError();
            }
            return current;
        }
        if (!S_ISLNK(info.st_mode)) {
            return current;
        }
        const std::string folder = parentFolderOf(current);
        struct stat folderInfo {};
        if (::stat(folder.c_str(), &folderInfo) != 0) {
            return errnoError();
        }
        if (info.st_uid != ::geteuid() && info.st_uid != folderInfo.st_uid) {
            return Errc::ForeignLink;
        }
        std::vector<char> target(
            static_cast<std::size_t>(info.st_size > 0 ? info.st_size : PATH_MAX) + 1);
        const ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
        if (length < 0) {
            return errnoError();
        }
        if (static_cast<std::size_t>(length) >= target.size()) {
            return systemError(ENAMETOOLONG); // the link changed while it was read
        }
        const std::string named(target.data(), static_cast<std::size_t>(length));
        current = !named.empty() && named.front() == '/' ? named : folder + "/" + named;
    }
    return systemError(ELOOP);
}

Expected<bool> liftReadOnly(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return errnoError();
    }
    if ((info.st_mode & S_IWUSR) != 0) {
        return false;
    }
    if (::chmod(path.c_str(), (info.st_mode & 07777) | S_IWUSR) != 0) {
        return errnoError();
    }
    return true;
}

bool restoreReadOnly(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 &&
           ::chmod(path.c_str(), info.st_mode & 07777 & ~mode_t{S_IWUSR}) == 0;
}

Expected<native::Replacement> native::prepareReplacement(const std::string& replacement,
                                                         const std::string& target) {
    struct stat targetInfo {};
    if (::lstat(target.c_str(), &targetInfo) != 0) {
        return errno == ENOENT ? Expected<Replacement>(Replacement::Create) : errnoError();
    }
    // The run resolved every link it may follow before it began; a link
    // found here now was put there since, and is not written through.
    if (S_ISLNK(targetInfo.st_mode)) {
        return Errc::ForeignLink;
    }
    if (!S_ISREG(targetInfo.st_mode)) {
        return Errc::NotRegularFile;
    }
    struct stat replacementInfo {};
    if (::stat(replacement.c_str(), &replacementInfo) != 0) {
        return errnoError();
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
    return renameKeepsIdentity ? Replacement::Rename : Replacement::Rewrite;
}

std::error_code native::keepBackup(const std::string& target, const std::string& backup,
                                   bool asHardLink) {
    if (asHardLink) {
        if (::link(target.c_str(), backup.c_str()) == 0) {
            return {};
        }
        if (errno == EEXIST) {
            return Errc::AlreadyExists;
        }
        if (errno != EXDEV && errno != EPERM && errno != EMLINK && errno != ENOTSUP &&
            errno != EOPNOTSUPP && errno != ENOSYS) {
            return errnoError();
        }
    }
    return copyFileNoReplace(target, backup);
}

std::error_code native::moveOver(const std::string& replacement, const std::string& target) {
    return renameOver(replacement, target);
}

// The mode is put back after the rewrite, since a write by anyone but root
// clears the set-user-ID and set-group-ID bits.
std::error_code native::rewriteInPlace(const std::string& replacement, const std::string& target) {
    struct stat targetInfo {};
    if (::lstat(target.c_str(), &targetInfo) != 0) {
        return errnoError();
    }
    Descriptor in(::open(replacement.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.isOpen()) {
        return errnoError();
    }
    Descriptor out(
        ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
    if (!out.isOpen()) {
        return errnoError();
    }
    const std::error_code error = copyFlushAndClose(in.get(), out);
    ::chmod(target.c_str(), targetInfo.st_mode & 07777);
    if (!error) {
        ::unlink(replacement.c_str());
    }
    return error;
}

bool nameFitsFolder(const std::string& path) {
    const std::size_t separator = path.find_last_of('/');
    const std::string folder = separator == std::string::npos ? "." : path.substr(0, separator + 1);
    const std::size_t nameLength =
        path.size() - (separator == std::string::npos ? 0 : separator + 1);
    const long longest = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return nameLength <= static_cast<std::size_t>(longest > 0 ? longest : NAME_MAX);
}

} // namespace veltrane::platform
