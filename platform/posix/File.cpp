#include "platform/File.h"

#include "platform/SystemCalls.h"
#include "platform/posix/Descriptor.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace veltrane::platform {

namespace {

// Linux moves at most this many bytes in one call, whatever is asked.
constexpr std::size_t largestSingleTransfer = 0x7ffff000;

int descriptorOf(NativeHandle handle) {
    return static_cast<int>(handle);
}

// O_NONBLOCK serves only the open (a FIFO would wait for its other end); the
// file's reads and writes are then ordinary blocking ones.
bool clearNonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

std::error_code errnoError() {
    return systemError(errno);
}

// The error of a failed open for writing: a folder, or a FIFO without a
// reader (ENXIO with O_NONBLOCK), is no file to write.
std::error_code writeOpenError(int error) {
    return error == EISDIR || error == ENXIO ? Errc::NotRegularFile : systemError(error);
}

std::error_code regularFileCheck(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return errnoError();
    }
    return S_ISREG(info.st_mode) ? std::error_code() : Errc::NotRegularFile;
}

// Whether path still names the open file fd.
bool isNamedBy(int fd, const std::string& path) {
    struct stat open {};
    struct stat named {};
    return ::fstat(fd, &open) == 0 && ::lstat(path.c_str(), &named) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

// A run's hold on its scratch file: FileInUse when another holds it.
std::error_code holdFile(int fd) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        return {};
    }
    return errno == EWOULDBLOCK ? Errc::FileInUse : errnoError();
}

// The mark that the program puts on each scratch file it creates, so that a
// file that a killed run left can be told from a file of the user's that
// merely bears such a name. Where the file system keeps no such attribute, no
// file is ever proven a dead run's at the plain scratch name.
constexpr const char* scratchMark = "user.veltrane.scratch";

void markAsScratch(int fd) {
    ::fsetxattr(fd, scratchMark, "1", 1, 0);
}

bool isMarkedAsScratch(int fd) {
    char value = 0;
    return ::fgetxattr(fd, scratchMark, &value, 1) == 1 && value == '1';
}

// Creates a new scratch file at path and holds it; AlreadyExists when
// anything stands there, FileInUse when it vanished into another run's hands.
Expected<int> createAndHold(const std::string& path) {
    Descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!fd.isOpen()) {
        return errno == EEXIST ? Errc::AlreadyExists : errnoError();
    }
    markAsScratch(fd.get());
    if (const std::error_code error = holdFile(fd.get())) {
        // Held by a run that took it for a dead one's: it is going.
        return error == Errc::FileInUse ? Errc::AlreadyExists : error;
    }
    // Another run may have taken the new file for a dead one between the
    // creation and the hold, and removed it.
    if (!isNamedBy(fd.get(), path)) {
        return Errc::AlreadyExists;
    }
    return fd.release();
}

// Whether name is one of the scratch names of the file named targetName:
// ".NAME.part", or ".NAME.<16 hexadecimal digits>.part" (random).
enum class ScratchName { None, Plain, Random };
ScratchName scratchNameKind(const std::string& name, const std::string& targetName) {
    const std::string front = "." + targetName + ".";
    if (name == front + "part") {
        return ScratchName::Plain;
    }
    constexpr std::size_t digits = 16;
    const bool random =
        name.size() == front.size() + digits + 5 && name.compare(0, front.size(), front) == 0 &&
        name.compare(name.size() - 5, 5, ".part") == 0 &&
        name.find_first_not_of("0123456789abcdef", front.size()) == front.size() + digits;
    return random ? ScratchName::Random : ScratchName::None;
}

} // namespace

Expected<std::int64_t> native::readSome(NativeHandle handle, std::int64_t offset, void* destination,
                                        std::int64_t byteCount) {
    const auto chunk =
        static_cast<std::size_t>(std::min<std::int64_t>(byteCount, largestSingleTransfer));
    for (;;) {
        const ssize_t count =
            ::pread(descriptorOf(handle), destination, chunk, static_cast<off_t>(offset));
        if (count >= 0) {
            return count;
        }
        if (errno != EINTR) {
            return errnoError();
        }
    }
}

Expected<std::size_t> native::writeSome(NativeHandle handle, const void* bytes,
                                        std::size_t byteLength) {
    const std::size_t chunk = std::min(byteLength, largestSingleTransfer);
    for (;;) {
        const ssize_t count = ::write(descriptorOf(handle), bytes, chunk);
        if (count > 0) {
            return static_cast<std::size_t>(count);
        }
        if (count == 0) {
            return systemError(EIO);
        }
        if (errno != EINTR) {
            return errnoError();
        }
    }
}

std::error_code native::seek(NativeHandle handle, std::int64_t offset) {
    if (::lseek(descriptorOf(handle), static_cast<off_t>(offset), SEEK_SET) != offset) {
        return errnoError();
    }
    return {};
}

std::error_code native::cutToNothing(NativeHandle handle) {
    if (::ftruncate(descriptorOf(handle), 0) != 0 ||
        ::lseek(descriptorOf(handle), 0, SEEK_SET) != 0) {
        return errnoError();
    }
    return {};
}

std::error_code native::flush(NativeHandle handle) {
    // A file system may accept writes and fail them later (delayed
    // allocation, network file systems); the flush turns such a loss into an
    // error here. Files that cannot be flushed have nothing to lose.
    if (::fsync(descriptorOf(handle)) != 0 && errno != EINVAL && errno != EROFS) {
        return errnoError();
    }
    return {};
}

std::error_code native::closeHandle(NativeHandle handle) {
    return Descriptor(descriptorOf(handle)).close();
}

std::error_code native::notOpenError() {
    return systemError(EBADF);
}

Expected<InputFile> InputFile::open(const std::string& path) {
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.isOpen()) {
        return errnoError();
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        return errnoError();
    }
    if (!S_ISREG(info.st_mode)) {
        return Errc::NotRegularFile;
    }
    return InputFile(fd.release(), info.st_size);
}

Expected<WritableFile> WritableFile::createNew(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        return errno == EEXIST ? Errc::AlreadyExists : errnoError();
    }
    return WritableFile(fd);
}

Expected<WritableFile> WritableFile::openTruncated(const std::string& path) {
    // Without a reader a FIFO fails this open (ENXIO) instead of blocking; a
    // FIFO that has one, or a device, is refused below before any write.
    Descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666));
    if (!fd.isOpen()) {
        return writeOpenError(errno);
    }
    if (const std::error_code error = regularFileCheck(fd.get())) {
        return error;
    }
    if (::ftruncate(fd.get(), 0) != 0 || !clearNonBlocking(fd.get())) {
        return errnoError();
    }
    return WritableFile(fd.release());
}

Expected<WritableFile> WritableFile::openInPlace(const std::string& path) {
    Descriptor fd(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW, 0666));
    if (!fd.isOpen()) {
        return writeOpenError(errno);
    }
    if (const std::error_code error = regularFileCheck(fd.get())) {
        return error;
    }
    if (!clearNonBlocking(fd.get())) {
        return errnoError();
    }
    return WritableFile(fd.release());
}

std::error_code WritableFile::checkWritable(const std::string& path) {
    // A file that no one may write is read-only as the user meant it (a copy
    // from the game's disc): refused for root too, whom the system lets
    // write it.
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        return Errc::ReadOnlyFile;
    }
    Descriptor fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
    if (!fd.isOpen()) {
        if (errno == EISDIR) {
            return Errc::IsFolder;
        }
        return errno == ENOENT ? std::error_code() : writeOpenError(errno);
    }
    if (const std::error_code error = regularFileCheck(fd.get())) {
        return error;
    }
    // The kernel's protected-hardlinks rule, whatever the system's setting:
    // in a folder open to all that keeps entries to their owners (/tmp),
    // another user's file with other names may be a link to a private file.
    const std::size_t slash = path.rfind('/');
    const std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    struct stat opened {};
    struct stat folderInfo {};
    if (::fstat(fd.get(), &opened) == 0 && ::stat(folder.c_str(), &folderInfo) == 0 &&
        (folderInfo.st_mode & S_ISVTX) != 0 && (folderInfo.st_mode & S_IWOTH) != 0 &&
        opened.st_nlink > 1 && opened.st_uid != ::geteuid() && opened.st_uid != folderInfo.st_uid) {
        return Errc::ForeignHardLink;
    }
    return {};
}

Expected<WritableFile> WritableFile::holdScratchFile(const std::string& path) {
    // The hold is an flock on the file: the kernel drops it with the last
    // descriptor, so a killed run leaves no hold behind. A file found
    // unheld is taken over only when it bears the program's mark (anything
    // else at the name may be the user's own file), and then removed and
    // made anew, never emptied and reused.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const Expected<int> created = createAndHold(path);
        if (created) {
            return WritableFile(*created);
        }
        if (created.error() == Errc::AlreadyExists && pathIsMissing(path)) {
            continue; // removed by another run between our create and our hold
        }
        if (created.error() != Errc::AlreadyExists) {
            return created.error();
        }
        Descriptor found(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        if (!found.isOpen()) {
            if (errno == ENOENT) {
                continue;
            }
            // A link at our scratch name is not ours to remove.
            return errno == ELOOP ? Errc::AlreadyExists : errnoError();
        }
        // Only a plain file of the user's own is a scratch file of ours:
        // another user's file at the name may be a trap to make us write
        // through it, and is never taken over.
        struct stat foundInfo {};
        if (::fstat(found.get(), &foundInfo) != 0 || !S_ISREG(foundInfo.st_mode) ||
            foundInfo.st_uid != ::geteuid()) {
            return Errc::AlreadyExists;
        }
        if (const std::error_code error = holdFile(found.get())) {
            return error;
        }
        if (!isMarkedAsScratch(found.get())) {
            return Errc::AlreadyExists;
        }
        if (isNamedBy(found.get(), path) && ::unlink(path.c_str()) != 0 && errno != ENOENT) {
            return errnoError();
        }
    }
    return Errc::FileInUse;
}

Expected<NativeHandle> native::createHeldFile(const std::string& path) {
    const Expected<int> created = createAndHold(path);
    if (!created) {
        return created.error();
    }
    return NativeHandle{*created};
}

std::error_code native::claimTarget(const std::string& target, const std::string& ownScratch) {
    const std::size_t slash = target.rfind('/');
    const std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
    const std::string targetName = slash == std::string::npos ? target : target.substr(slash + 1);
    const std::size_t ownSlash = ownScratch.rfind('/');
    const std::string ownName =
        ownSlash == std::string::npos ? ownScratch : ownScratch.substr(ownSlash + 1);
    const Descriptor folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A folder that cannot be listed (write and search only) hides the other
    // runs' random names; the plain name still keeps two runs apart.
    if (!folderFd.isOpen()) {
        return {};
    }
    const int listed = ::fcntl(folderFd.get(), F_DUPFD_CLOEXEC, 0);
    DIR* const listing = listed < 0 ? nullptr : ::fdopendir(listed);
    if (listing == nullptr) {
        if (listed >= 0) {
            ::close(listed);
        }
        return {};
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != ownName && scratchNameKind(name, targetName) != ScratchName::None) {
            names.push_back(name);
        }
    }
    ::closedir(listing);
    std::error_code result;
    for (const std::string& name : names) {
        Descriptor found(
            ::openat(folderFd.get(), name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        struct stat info {};
        if (!found.isOpen() || ::fstat(found.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
            info.st_uid != ::geteuid()) {
            continue; // not ours: left alone
        }
        if (::flock(found.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK) {
                result = Errc::FileInUse; // a live run writes the same target
            }
            continue;
        }
        // Unheld: a dead run's when it bears the mark, or bears a random
        // name that only the program makes.
        const bool dead = scratchNameKind(name, targetName) == ScratchName::Random ||
                          isMarkedAsScratch(found.get());
        struct stat named {};
        if (dead && ::fstatat(folderFd.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == info.st_dev && named.st_ino == info.st_ino) {
            ::unlinkat(folderFd.get(), name.c_str(), 0);
        }
    }
    return result;
}

NativeHandle native::duplicateHold(NativeHandle handle) {
    // A duplicate shares the open file and with it the flock.
    return ::fcntl(descriptorOf(handle), F_DUPFD_CLOEXEC, 0);
}

void WritableFile::removeFrom(const std::string& path) {
    // Unlinked while open, the file's blocks go with its last descriptor.
    ::unlink(path.c_str());
}

} // namespace veltrane::platform
