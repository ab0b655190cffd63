#include "platform/File.h"

#include "platform/windows/Utf16.h"

#include <algorithm>
#include <cstdio>

namespace veltrane::platform {

namespace {

HANDLE handleOf(NativeHandle handle) {
    return reinterpret_cast<HANDLE>(handle);
}
NativeHandle nativeOf(HANDLE handle) {
    return reinterpret_cast<NativeHandle>(handle);
}

// A folder fails CreateFile with "access denied"; it is told apart here.
int openError(const std::wstring& path) {
    const int error = systemError();
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return NotRegularFile;
    }
    return error;
}

// Devices (NUL, CON, COM1), pipes and consoles are not disk files.
int regularFileCheck(HANDLE handle) {
    return ::GetFileType(handle) == FILE_TYPE_DISK ? 0 : NotRegularFile;
}

} // namespace

InputFile::~InputFile() {
    if (isOpen()) {
        ::CloseHandle(handleOf(handle_));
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

InputFile InputFile::open(const std::string& path, int& error) {
    const std::wstring wide = toWide(path);
    // Every share mode: a reader never stands in the way of the program that
    // replaces or deletes the file.
    Handle file(::CreateFileW(wide.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.isOpen()) {
        error = openError(wide);
        return {};
    }
    error = regularFileCheck(file.get());
    LARGE_INTEGER size{};
    if (error == 0 && !::GetFileSizeEx(file.get(), &size)) {
        error = systemError();
    }
    if (error != 0) {
        return {};
    }
    return InputFile(nativeOf(file.release()), size.QuadPart);
}

std::int64_t InputFile::readAt(std::int64_t offset, void* destination, std::int64_t byteCount,
                               int* error) const {
    auto* bytes = static_cast<char*>(destination);
    std::int64_t total = 0;
    while (total < byteCount) {
        // A positioned read: the offset travels with the call, so readers on
        // several threads never move each other's position.
        OVERLAPPED at{};
        const auto position = static_cast<std::uint64_t>(offset + total);
        at.Offset = static_cast<DWORD>(position);
        at.OffsetHigh = static_cast<DWORD>(position >> 32);
        const auto chunk = static_cast<DWORD>(std::min<std::int64_t>(byteCount - total, 1 << 30));
        DWORD got = 0;
        if (!::ReadFile(handleOf(handle_), bytes + total, chunk, &got, &at)) {
            if (::GetLastError() != ERROR_HANDLE_EOF && error != nullptr) {
                *error = systemError();
            }
            break;
        }
        if (got == 0) {
            break;
        }
        total += got;
    }
    return total;
}

WritableFile::~WritableFile() {
    if (isOpen()) {
        ::CloseHandle(handleOf(handle_));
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

WritableFile WritableFile::createNew(const std::string& path, int& error) {
    // Without FILE_SHARE_DELETE no one can remove or replace the file while
    // it is being written; DELETE lets the program mark it for removal while
    // open (removeFrom).
    Handle file(::CreateFileW(toWide(path).c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ,
                              nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.isOpen()) {
        error = systemError();
        return {};
    }
    error = 0;
    return WritableFile(nativeOf(file.release()));
}

WritableFile WritableFile::openTruncated(const std::string& path, int& error) {
    const std::wstring wide = toWide(path);
    Handle file(::CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.isOpen()) {
        error = openError(wide);
        return {};
    }
    error = regularFileCheck(file.get());
    if (error == 0 && !::SetEndOfFile(file.get())) {
        error = systemError();
    }
    if (error != 0) {
        return {};
    }
    return WritableFile(nativeOf(file.release()));
}

WritableFile WritableFile::openInPlace(const std::string& path, int& error) {
    const std::wstring wide = toWide(path);
    Handle file(::CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.isOpen()) {
        error = openError(wide);
        return {};
    }
    error = regularFileCheck(file.get());
    if (error != 0) {
        return {};
    }
    return WritableFile(nativeOf(file.release()));
}

int WritableFile::checkWritable(const std::string& path) {
    const std::wstring wide = toWide(path);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        return error == ERROR_FILE_NOT_FOUND ? 0 : systemError();
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return IsFolder;
    }
    // Said outright: an administrator's open may pass over the attribute.
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        return ERROR_ACCESS_DENIED;
    }
    Handle file(::CreateFileW(wide.c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.isOpen()) {
        return openError(wide);
    }
    return regularFileCheck(file.get());
}

WritableFile WritableFile::holdScratchFile(const std::string& path, int& error) {
    // The hold is the open handle itself: it shares no deletion, so another
    // run cannot remove the file while it is held, and Windows closes it when
    // the process ends, however it ends.
    const std::wstring wide = toWide(path);
    for (int attempt = 0; attempt < 3; ++attempt) {
        WritableFile file = createNew(path, error);
        if (error != AlreadyExists) {
            return file;
        }
        const DWORD attributes = ::GetFileAttributesW(wide.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
            return {};
        }
        if (!::DeleteFileW(wide.c_str())) {
            const DWORD deleteError = ::GetLastError();
            if (deleteError == ERROR_FILE_NOT_FOUND) {
                continue;
            }
            error = deleteError == ERROR_SHARING_VIOLATION || deleteError == ERROR_ACCESS_DENIED
                        ? FileInUse
                        : static_cast<int>(deleteError);
            return {};
        }
    }
    error = FileInUse;
    return {};
}

int WritableFile::cutToNothing() {
    if (!isOpen()) {
        return fail(ERROR_INVALID_HANDLE);
    }
    LARGE_INTEGER start{};
    if (!::SetFilePointerEx(handleOf(handle_), start, nullptr, FILE_BEGIN) ||
        !::SetEndOfFile(handleOf(handle_))) {
        return fail(systemError());
    }
    return 0;
}

void WritableFile::removeFrom(const std::string& path) {
    // An open file cannot be deleted by name while its handle shares no
    // deletion; marked through the handle, it goes when the handle closes,
    // which the end of the process does.
    if (isOpen()) {
        FILE_DISPOSITION_INFO disposition{};
        disposition.DeleteFile = TRUE;
        if (::SetFileInformationByHandle(handleOf(handle_), FileDispositionInfo, &disposition,
                                         sizeof disposition)) {
            return;
        }
    }
    ::DeleteFileW(toWide(path).c_str());
}

int WritableFile::fail(int error) {
    lastError_ = error;
    return error;
}

bool WritableFile::seekTo(std::int64_t offset) {
    if (!isOpen()) {
        fail(ERROR_INVALID_HANDLE);
        return false;
    }
    LARGE_INTEGER distance{};
    distance.QuadPart = offset;
    if (!::SetFilePointerEx(handleOf(handle_), distance, nullptr, FILE_BEGIN)) {
        fail(systemError());
        return false;
    }
    return true;
}

std::size_t WritableFile::write(const void* bytes, std::size_t byteLength) {
    if (!isOpen()) {
        fail(ERROR_INVALID_HANDLE);
        return 0;
    }
    const auto* data = static_cast<const char*>(bytes);
    std::size_t written = 0;
    while (written < byteLength) {
        const auto chunk =
            static_cast<DWORD>(std::min<std::size_t>(byteLength - written, 1u << 30));
        DWORD count = 0;
        if (!::WriteFile(handleOf(handle_), data + written, chunk, &count, nullptr)) {
            fail(systemError());
            break;
        }
        if (count == 0) {
            fail(ERROR_WRITE_FAULT);
            break;
        }
        written += count;
    }
    return written;
}

int WritableFile::flush() {
    if (!isOpen()) {
        return fail(ERROR_INVALID_HANDLE);
    }
    if (!::FlushFileBuffers(handleOf(handle_))) {
        const DWORD error = ::GetLastError();
        // A device such as NUL has nothing to flush.
        if (error != ERROR_INVALID_FUNCTION && error != ERROR_INVALID_HANDLE) {
            return fail(systemError());
        }
    }
    return 0;
}

int WritableFile::close() {
    if (!isOpen()) {
        return fail(ERROR_INVALID_HANDLE);
    }
    Handle file(handleOf(std::exchange(handle_, NoHandle)));
    const int error = file.close();
    return error == 0 ? 0 : fail(error);
}

} // namespace veltrane::platform
