/*
 * Makes a temporary folder for one run and clears away those left by runs that ended without doing
 * so. A folder counts as in use for as long as an exclusive flock is held on a lock file inside
 * it. The kernel drops that lock when the process ends, even by a crash, so a cleaner that can
 * take the lock knows the owner is gone. Creation locks first and writes the process id second,
 * and the cleaner relies on that order.
 */
#include "platform/PrivateFolder.h"

#include "platform/FileSystem.h"
#include "platform/posix/Descriptor.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace veltrane::platform {

// Keeps the lock file's descriptor open for the folder's lifetime, since closing it would give up
// the flock.
struct PrivateFolder::Lock {
    explicit Lock(int fd) : file(fd) {}
    Descriptor file;
};

namespace {

std::string withoutTrailingSlash(std::string folder) {
    // A lone "/" stays as it is, while "/tmp//" becomes "/tmp".
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    return folder;
}

void removeTree(const std::string& path) {
    // With an error code given, a failed removal is dropped instead of thrown, which matters
    // because the destructor calls this.
    std::error_code ignored;
    std::filesystem::remove_all(toPath(path), ignored);
}

} // namespace

std::string userTempFolder() {
    // An empty TMPDIR counts as unset.
    const char* const tmpdir = std::getenv("TMPDIR");
    return withoutTrailingSlash(tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp");
}

PrivateFolder::PrivateFolder(std::string path, std::unique_ptr<Lock> lock)
    : path_(std::move(path)), lock_(std::move(lock)) {}

PrivateFolder::~PrivateFolder() {
    // Removed while still locked, so that no cleaner takes it for stale.
    removeTree(path_);
}

Expected<std::unique_ptr<PrivateFolder>> PrivateFolder::create(const std::string& parent,
                                                               const std::string& prefix) {
    // mkdtemp makes the folder with mode 0700 under a name nobody has.
    std::string name = withoutTrailingSlash(parent) + "/" + prefix + "-XXXXXX";
    // mkdtemp writes the chosen name over the six X's, so it needs a writable buffer ending in a
    // null.
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) {
        return systemError(errno);
    }
    std::string path(buffer.data());

    // The lock is taken before the owner's id is written: a cleaner that
    // finds the file empty leaves the folder alone as one being made.
    const std::string lockPath = path + "/" + PrivateFolderLockName;
    auto lock = std::make_unique<Lock>(
        ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    std::error_code error;
    if (!lock->file.isOpen() || ::flock(lock->file.get(), LOCK_EX) != 0) {
        error = systemError(errno);
    } else {
        const std::string owner = std::to_string(::getpid()) + "\n";
        error = writeAll(lock->file.get(), owner.data(), owner.size());
    }
    // No PrivateFolder exists yet to remove the folder in its destructor, so it is done here.
    if (error) {
        removeTree(path);
        return error;
    }
    return std::unique_ptr<PrivateFolder>(new PrivateFolder(std::move(path), std::move(lock)));
}

int removeStalePrivateFolders(const std::string& parent, const std::string& prefix) {
    const std::string namePrefix = prefix + "-";
    std::error_code error;
    std::filesystem::directory_iterator entries(toPath(parent), error);
    if (error) {
        return 0;
    }
    int removed = 0;
    for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        if (error) {
            break;
        }
        const std::string name = fromPath(entries->path().filename());
        // With prefix "run", "run-a1B2c3" passes and "runner-a1B2c3" does not.
        if (name.compare(0, namePrefix.size(), namePrefix) != 0) {
            continue;
        }
        const std::string folder = withoutTrailingSlash(parent) + "/" + name;
        struct stat info {};
        // lstat does not follow links, so a link with a matching name is skipped and not entered.
        if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
            info.st_uid != ::geteuid()) {
            continue;
        }
        const std::string lockPath = folder + "/" + PrivateFolderLockName;
        Descriptor lock(::open(lockPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        struct stat lockInfo {};
        // The size is tested before the lock is tried, so a folder still being made never has its
        // lock taken here. LOCK_NB makes a living owner's lock fail at once instead of blocking
        // the cleaner.
        if (!lock.isOpen() || ::fstat(lock.get(), &lockInfo) != 0 || !S_ISREG(lockInfo.st_mode) ||
            lockInfo.st_uid != ::geteuid() || lockInfo.st_size == 0 ||
            ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
            continue;
        }
        // Its owner is gone; the lock is held while the folder goes.
        removeTree(folder);
        ++removed;
    }
    return removed;
}

} // namespace veltrane::platform
