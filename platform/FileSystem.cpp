#include "FileSystem.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace veltrane::platform {

namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    bool isOpen() const { return fd_ >= 0; }
    // Closes now and reports whether the close succeeded.
    bool close() {
        int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

std::string withSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/') {
        folder += '/';
    }
    return folder;
}

// What a path names: the file itself when it exists, otherwise its parent
// folder together with the last component that is still to be created.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    std::string missingName;
    bool operator==(const FileIdentity&) const = default;
};

std::optional<FileIdentity> identify(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        return FileIdentity{info.st_dev, info.st_ino, {}};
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
    return FileIdentity{info.st_dev, info.st_ino, name};
}

} // namespace

bool isSameFile(const std::string& a, const std::string& b) {
    const auto first = identify(a);
    const auto second = identify(b);
    return first && second && *first == *second;
}

std::string programFolder() {
    std::vector<char> buffer(4096);
    ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (length <= 0) {
        return "./";
    }
    std::string path(buffer.data(), static_cast<size_t>(length));
    return path.substr(0, path.rfind('/') + 1);
}

bool fileExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::optional<std::string> copyFileNoReplace(const std::string& source, const std::string& target) {
    FileDescriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.isOpen()) {
        return std::string(std::strerror(errno));
    }
    struct stat info {};
    if (::fstat(in.get(), &info) != 0) {
        return std::string(std::strerror(errno));
    }
    // O_EXCL: fails when anything, a link included, already stands at target.
    FileDescriptor out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                              info.st_mode & 0777));
    if (!out.isOpen()) {
        return std::string(std::strerror(errno));
    }
    auto failed = [&](int error) {
        ::unlink(target.c_str());
        return std::optional<std::string>(std::strerror(error));
    };
    std::vector<char> chunk(1 << 20);
    for (;;) {
        ssize_t got = ::read(in.get(), chunk.data(), chunk.size());
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return failed(errno);
        }
        if (got == 0) {
            break;
        }
        for (ssize_t done = 0; done < got;) {
            ssize_t put = ::write(out.get(), chunk.data() + done, static_cast<size_t>(got - done));
            if (put < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return failed(errno);
            }
            done += put;
        }
    }
    if (!out.close()) {
        return failed(errno);
    }
    return std::nullopt;
}

bool deleteFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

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
        FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        if (file.isOpen()) {
            return path;
        }
        if (errno != EEXIST) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

} // namespace veltrane::platform
