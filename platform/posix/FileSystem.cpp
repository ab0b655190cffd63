#include "platform/FileSystem.h"

#include "platform/SystemCalls.h"
#include "platform/posix/Descriptor.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/openat2.h>
#include <random>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace veltrane::platform {

namespace {

std::error_code errnoError() {
    return systemError(errno);
}

// O_NONBLOCK serves only the open (a FIFO would wait for its other end).
bool clearNonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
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

namespace {

// The link rule: a link is followed only when it belongs to the user running
// the program or to the owner of its folder.
std::error_code linkRuleCheck(const struct stat& link, const std::string& folder) {
    struct stat folderInfo {};
    if (::stat(folder.c_str(), &folderInfo) != 0) {
        return errnoError();
    }
    if (link.st_uid != ::geteuid() && link.st_uid != folderInfo.st_uid) {
        return Errc::ForeignLink;
    }
    return {};
}

Expected<std::string> readLink(const std::string& path, const struct stat& info) {
    std::vector<char> target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : PATH_MAX) +
                             1);
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    if (length < 0) {
        return errnoError();
    }
    if (static_cast<std::size_t>(length) >= target.size()) {
        return systemError(ENAMETOOLONG); // the link changed while it was read
    }
    return std::string(target.data(), static_cast<std::size_t>(length));
}

std::vector<std::string> componentsOf(const std::string& path) {
    std::vector<std::string> components;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::size_t end = slash == std::string::npos ? path.size() : slash;
        if (end > start) {
            components.push_back(path.substr(start, end - start));
        }
        if (slash == std::string::npos) {
            break;
        }
        start = slash + 1;
    }
    return components;
}

} // namespace

Expected<std::string> resolveLinksToWrite(const std::string& path) {
    // Every component is looked at in turn, as the system walks the path, so
    // that the rule holds for a folder link in the middle of the path as for
    // the last component. Components that are no links are kept as written.
    if (path.empty()) {
        return path;
    }
    std::string resolved = !path.empty() && path.front() == '/' ? "/" : "";
    std::vector<std::string> pending = componentsOf(path);
    std::reverse(pending.begin(), pending.end());
    int hops = 0;
    while (!pending.empty()) {
        const std::string component = std::move(pending.back());
        pending.pop_back();
        const std::string folder = resolved.empty() ? "." : resolved;
        const std::string current =
            resolved.empty() ? component
                             : (resolved.back() == '/' ? resolved : resolved + "/") + component;
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0) {
            if (errno != ENOENT) {
                return errnoError();
            }
            // Nothing more to follow: the rest is to be created (or fails
            // when it is opened).
            std::string rest = current;
            while (!pending.empty()) {
                rest += "/" + pending.back();
                pending.pop_back();
            }
            return rest;
        }
        if (!S_ISLNK(info.st_mode)) {
            resolved = current;
            continue;
        }
        // The system's own limit on links in one path.
        if (++hops > 40) {
            return systemError(ELOOP);
        }
        if (const std::error_code error = linkRuleCheck(info, folder)) {
            return error;
        }
        const Expected<std::string> named = readLink(current, info);
        if (!named) {
            return named.error();
        }
        std::vector<std::string> components = componentsOf(*named);
        pending.insert(pending.end(), components.rbegin(), components.rend());
        if (!named->empty() && named->front() == '/') {
            resolved = "/";
        }
        if (pending.empty()) {
            return resolved.empty() ? std::string(".") : resolved;
        }
    }
    return resolved.empty() ? std::string(".") : resolved;
}

namespace {

// Opens path for changing its mode: never through a link at its end, never
// waiting on a FIFO; only a regular file.
Expected<int> openForMode(const std::string& path, struct stat& info) {
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
    if (!fd.isOpen()) {
        return errno == ELOOP ? Errc::ForeignLink : errnoError();
    }
    if (::fstat(fd.get(), &info) != 0) {
        return errnoError();
    }
    if (!S_ISREG(info.st_mode)) {
        return Errc::NotRegularFile;
    }
    return fd.release();
}

} // namespace

Expected<bool> liftReadOnly(const std::string& path) {
    struct stat info {};
    const Expected<int> opened = openForMode(path, info);
    if (!opened) {
        return opened.error();
    }
    const Descriptor fd(*opened);
    if ((info.st_mode & S_IWUSR) != 0) {
        return false;
    }
    if (::fchmod(fd.get(), (info.st_mode & 07777) | S_IWUSR) != 0) {
        return errnoError();
    }
    return true;
}

bool restoreReadOnly(const std::string& path) {
    struct stat info {};
    const Expected<int> opened = openForMode(path, info);
    if (!opened) {
        return false;
    }
    const Descriptor fd(*opened);
    return ::fchmod(fd.get(), info.st_mode & 07777 & ~mode_t{S_IWUSR}) == 0;
}

namespace {

// The last component of path, and the folder before it.
std::string nameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens a folder for calls relative to it, through no symbolic link at all
// where the system can promise that: the path was resolved before, so a link
// in it now was put there since.
int openFolder(const std::string& folder) {
#ifdef SYS_openat2
    open_how how{};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS;
    const long fd = ::syscall(SYS_openat2, AT_FDCWD, folder.c_str(), &how, sizeof how);
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM && errno != EINVAL)) {
        if (fd < 0 && errno == ELOOP) {
            errno = EXDEV; // told apart below
        }
        return static_cast<int>(fd);
    }
#endif
    return ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// The kernel's protected-hardlinks rule, whatever the system's setting: in a
// folder that everyone may write to and that keeps its entries to their
// owners (sticky, as /tmp), a file with other names that is neither the
// user's nor the folder's owner's may be a link planted to a private file.
bool isForeignHardLink(const struct stat& file, const struct stat& folder) {
    const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
    return shared && file.st_nlink > 1 && file.st_uid != ::geteuid() &&
           file.st_uid != folder.st_uid;
}

} // namespace

std::error_code native::prepareReplacement(const std::string& replacement,
                                           ReplacementTarget& target) {
    const int folder = openFolder(parentFolderOf(target.path));
    if (folder < 0) {
        return errno == EXDEV ? Errc::TargetChanged : errnoError();
    }
    target.folder = folder;
    const std::string name = nameOf(target.path);
    struct stat targetInfo {};
    if (::fstatat(folder, name.c_str(), &targetInfo, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) {
            return errnoError();
        }
        target.way = Replacement::Create;
        return {};
    }
    // The run resolved every link it may follow before it began; a link
    // found here now was put there since, and is not written through.
    if (S_ISLNK(targetInfo.st_mode)) {
        return Errc::ForeignLink;
    }
    if (!S_ISREG(targetInfo.st_mode)) {
        return Errc::NotRegularFile;
    }
    // From here on the target is its open descriptor.
    int fd = ::openat(folder, name.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    target.writable = fd >= 0;
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
        fd = ::openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    }
    if (fd < 0) {
        return errno == ELOOP ? Errc::ForeignLink : errnoError();
    }
    target.file = fd;
    struct stat openInfo {};
    struct stat folderInfo {};
    if (::fstat(fd, &openInfo) != 0 || ::fstat(folder, &folderInfo) != 0) {
        return errnoError();
    }
    if (!sameFile(openInfo, targetInfo) || !S_ISREG(openInfo.st_mode)) {
        return Errc::TargetChanged;
    }
    if (isForeignHardLink(openInfo, folderInfo)) {
        return Errc::ForeignHardLink;
    }
    if (!clearNonBlocking(fd)) {
        return errnoError();
    }
    target.mode = openInfo.st_mode & 07777;
    // The replacement is the run's own file; it too is reached only through
    // a descriptor once opened.
    const Descriptor own(::open(replacement.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat replacementInfo {};
    if (!own.isOpen() || ::fstat(own.get(), &replacementInfo) != 0) {
        return errnoError();
    }
    // A rename keeps the file's identity only when target is its one name and
    // the replacement can take its owner (chown first: it clears the
    // set-user-ID bit that chmod then puts back).
    bool renameKeepsIdentity = openInfo.st_nlink == 1 && openInfo.st_dev == replacementInfo.st_dev;
    if (renameKeepsIdentity &&
        (replacementInfo.st_uid != openInfo.st_uid || replacementInfo.st_gid != openInfo.st_gid)) {
        renameKeepsIdentity = ::fchown(own.get(), openInfo.st_uid, openInfo.st_gid) == 0;
    }
    if (renameKeepsIdentity) {
        renameKeepsIdentity = ::fchmod(own.get(), openInfo.st_mode & 07777) == 0;
    }
    target.way = renameKeepsIdentity ? Replacement::Rename : Replacement::Rewrite;
    if (target.way == Replacement::Rewrite && !target.writable) {
        return systemError(EACCES);
    }
    return {};
}

namespace {

// Whether the target's name still names the file that was checked.
bool stillNamed(const native::ReplacementTarget& target) {
    struct stat open {};
    struct stat named {};
    return ::fstat(static_cast<int>(target.file), &open) == 0 &&
           ::fstatat(static_cast<int>(target.folder), nameOf(target.path).c_str(), &named,
                     AT_SYMLINK_NOFOLLOW) == 0 &&
           sameFile(open, named);
}

// Copies the whole of file (from its start) to out, then flushes and closes
// out; the first error.
std::error_code copyWholeFile(int file, Descriptor& out) {
    if (::lseek(file, 0, SEEK_SET) != 0) {
        return errnoError();
    }
    return copyFlushAndClose(file, out);
}

} // namespace

std::error_code native::keepBackup(ReplacementTarget& target, const std::string& backup,
                                   bool asHardLink) {
    const int folder = static_cast<int>(target.folder);
    const int file = static_cast<int>(target.file);
    const std::string name = nameOf(backup);
    if (asHardLink) {
        // The name is linked, not the descriptor (which needs a privilege),
        // so the new link is checked to be the file that was checked.
        if (::linkat(folder, nameOf(target.path).c_str(), folder, name.c_str(), 0) == 0) {
            struct stat open {};
            struct stat linked {};
            if (::fstat(file, &open) == 0 &&
                ::fstatat(folder, name.c_str(), &linked, AT_SYMLINK_NOFOLLOW) == 0 &&
                sameFile(open, linked)) {
                return {};
            }
            ::unlinkat(folder, name.c_str(), 0);
            return Errc::TargetChanged;
        }
        if (errno == EEXIST) {
            return Errc::AlreadyExists;
        }
        if (errno != EXDEV && errno != EPERM && errno != EMLINK && errno != ENOTSUP &&
            errno != EOPNOTSUPP && errno != ENOSYS) {
            return errnoError();
        }
    }
    // O_EXCL: fails when anything, a link included, already stands there.
    Descriptor out(::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                            static_cast<mode_t>(target.mode & 0777)));
    if (!out.isOpen()) {
        return errno == EEXIST ? Errc::AlreadyExists : errnoError();
    }
    const std::error_code error = copyWholeFile(file, out);
    if (error) {
        ::unlinkat(folder, name.c_str(), 0);
    }
    return error;
}

std::error_code native::moveOver(const std::string& replacement, ReplacementTarget& target) {
    if (::renameat(AT_FDCWD, replacement.c_str(), static_cast<int>(target.folder),
                   nameOf(target.path).c_str()) != 0) {
        return errnoError();
    }
    return {};
}

// The mode is put back after the rewrite, since a write by anyone but root
// clears the set-user-ID and set-group-ID bits.
std::error_code native::rewriteInPlace(const std::string& replacement, ReplacementTarget& target) {
    Descriptor in(::open(replacement.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!in.isOpen()) {
        return errnoError();
    }
    if (!stillNamed(target)) {
        return Errc::TargetChanged;
    }
    Descriptor out(static_cast<int>(std::exchange(target.file, NoHandle)));
    if (::ftruncate(out.get(), 0) != 0 || ::lseek(out.get(), 0, SEEK_SET) != 0) {
        return errnoError();
    }
    if (testing::replacementMoment) {
        testing::replacementMoment("rewriting", target.path);
    }
    std::error_code error = copyContent(in.get(), out.get());
    if (::fchmod(out.get(), static_cast<mode_t>(target.mode)) != 0 && !error) {
        error = errnoError();
    }
    if (!error && ::fsync(out.get()) != 0 && errno != EINVAL) {
        error = errnoError();
    }
    const std::error_code closeError = out.close();
    if (!error) {
        error = closeError;
    }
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
