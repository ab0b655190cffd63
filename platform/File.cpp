// What the open files and the program's own new files mean on every system;
// the system calls they rest on are in posix/ and windows/.
#include "platform/File.h"

#include "platform/FileSystem.h"
#include "platform/SystemCalls.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>

namespace veltrane::platform {

namespace {

// Creates a new file under the first name from nameFor(a random number) that
// nothing stands at, trying at most attempts names; path gets the last name
// tried.
Expected<WritableFile>
createAtRandomName(const std::function<std::string(std::uint64_t)>& nameFor, int attempts,
                   std::string& path,
                   const std::function<Expected<WritableFile>(const std::string&)>& create =
                       WritableFile::createNew) {
    std::random_device seed;
    std::mt19937_64 random((static_cast<std::uint64_t>(seed()) << 32) ^ seed());
    for (int attempt = 0; attempt < attempts; ++attempt) {
        path = nameFor(random());
        Expected<WritableFile> file = create(path);
        if (file || file.error() != Errc::AlreadyExists) {
            return file;
        }
    }
    return Errc::AlreadyExists;
}

} // namespace

InputFile::~InputFile() {
    if (isOpen()) {
        native::closeHandle(handle_);
    }
}

InputFile::InputFile(InputFile&& other) noexcept
    : handle_(std::exchange(other.handle_, NoHandle)), byteLength_(other.byteLength_) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
    if (this != &other) {
        InputFile old(std::move(*this));
        handle_ = std::exchange(other.handle_, NoHandle);
        byteLength_ = other.byteLength_;
    }
    return *this;
}

WritableFile::~WritableFile() {
    if (isOpen()) {
        native::closeHandle(handle_);
    }
}

WritableFile::WritableFile(WritableFile&& other) noexcept
    : handle_(std::exchange(other.handle_, NoHandle)), lastError_(other.lastError_) {}

WritableFile& WritableFile::operator=(WritableFile&& other) noexcept {
    if (this != &other) {
        WritableFile old(std::move(*this));
        handle_ = std::exchange(other.handle_, NoHandle);
        lastError_ = other.lastError_;
    }
    return *this;
}

Expected<std::int64_t> InputFile::readAt(std::int64_t offset, void* destination,
                                         std::int64_t byteCount) const {
    auto* bytes = static_cast<char*>(destination);
    std::int64_t total = 0;
    while (total < byteCount) {
        const Expected<std::int64_t> count =
            native::readSome(handle_, offset + total, bytes + total, byteCount - total);
        if (!count) {
            return count.error();
        }
        if (*count == 0) {
            break;
        }
        total += *count;
    }
    return total;
}

std::error_code WritableFile::fail(std::error_code error) {
    lastError_ = error;
    return error;
}

std::error_code WritableFile::seekTo(std::int64_t offset) {
    if (!isOpen()) {
        return fail(native::notOpenError());
    }
    const std::error_code error = native::seek(handle_, offset);
    return error ? fail(error) : error;
}

std::size_t WritableFile::write(const void* bytes, std::size_t byteLength) {
    if (!isOpen()) {
        fail(native::notOpenError());
        return 0;
    }
    // The system may take fewer bytes than asked (a signal, the cap of one
    // call) without failing, so the write goes on until every byte is in or
    // the system reports an error.
    const auto* data = static_cast<const char*>(bytes);
    std::size_t written = 0;
    while (written < byteLength) {
        const Expected<std::size_t> count =
            native::writeSome(handle_, data + written, byteLength - written);
        if (!count) {
            fail(count.error());
            break;
        }
        written += *count;
    }
    return written;
}

std::error_code WritableFile::cutToNothing() {
    if (!isOpen()) {
        return fail(native::notOpenError());
    }
    const std::error_code error = native::cutToNothing(handle_);
    return error ? fail(error) : error;
}

std::error_code WritableFile::flush() {
    if (!isOpen()) {
        return fail(native::notOpenError());
    }
    const std::error_code error = native::flush(handle_);
    return error ? fail(error) : error;
}

std::error_code WritableFile::close() {
    if (!isOpen()) {
        return fail(native::notOpenError());
    }
    const std::error_code error = native::closeHandle(std::exchange(handle_, NoHandle));
    return error ? fail(error) : error;
}

Expected<WritableFile> WritableFile::createScratchFile(const std::string& target,
                                                       std::string& scratchPath) {
    scratchPath = scratchPathBeside(target);
    std::string stem;
    Expected<WritableFile> file = Errc::AlreadyExists;
    if (nameFitsFolder(scratchPath)) {
        file = holdScratchFile(scratchPath);
        if (!file && file.error() != Errc::AlreadyExists) {
            return file;
        }
        // The plain name is taken by something that is not proven ours: a
        // name nobody can guess instead, created new, so nothing planted is
        // ever written to.
        stem = scratchPath.substr(0, scratchPath.size() - std::string(".part").size());
    } else {
        // A name near the longest allowed has no room for the scratch name's
        // additions: a short random one in the same folder.
        const std::size_t separator = target.find_last_of(PathSeparators);
        stem = target.substr(0, separator == std::string::npos ? 0 : separator + 1);
    }
    if (!file) {
        file = createAtRandomName(
            [&stem](std::uint64_t number) {
                char digits[20];
                std::snprintf(digits, sizeof digits, "%016llx",
                              static_cast<unsigned long long>(number));
                return stem + "." + digits + ".part";
            },
            16, scratchPath,
            [](const std::string& path) -> Expected<WritableFile> {
                const Expected<NativeHandle> handle = native::createHeldFile(path);
                if (!handle) {
                    return handle.error();
                }
                return WritableFile(*handle);
            });
        if (!file) {
            return file;
        }
    }
    // The run's claim on the target holds from here until its file is in
    // place: another run's live scratch file under either name refuses this
    // one, and a dead run's goes.
    if (const std::error_code error = native::claimTarget(target, scratchPath)) {
        file->removeFrom(scratchPath);
        return error;
    }
    return file;
}

void FileHold::release() {
    if (handle_ != NoHandle) {
        native::closeHandle(std::exchange(handle_, NoHandle));
    }
}

NativeHandle WritableFile::duplicateHold() const {
    return isOpen() ? native::duplicateHold(handle_) : NoHandle;
}

Expected<std::string> createUniqueFile(const std::string& folder, const std::string& prefix,
                                       const std::string& extension) {
    const std::string base = withTrailingSeparator(folder) + prefix;
    std::string path;
    const Expected<WritableFile> file = createAtRandomName(
        [&](std::uint64_t number) {
            char digits[8];
            std::snprintf(digits, sizeof digits, "%X", static_cast<unsigned>(number % 0xFFFF + 1));
            return base + digits + extension;
        },
        100, path);
    if (!file) {
        return file.error();
    }
    return path;
}

} // namespace veltrane::platform
