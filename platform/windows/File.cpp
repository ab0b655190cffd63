#include "platform/File.h"

#include "platform/SystemCalls.h"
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
std::error_code openError(const std::wstring& path) {
    const std::error_code error = lastSystemError();
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return Errc::NotRegularFile;
    }
    return error;
}

// Devices (NUL, CON, COM1), pipes and consoles are not disk files.
std::error_code regularFileCheck(HANDLE handle) {
    return ::GetFileType(handle) == FILE_TYPE_DISK ? std::error_code() : Errc::NotRegularFile;
}

} // namespace

Expected<std::int64_t> native::readSome(NativeHandle handle, std::int64_t offset, void* destination,
                                        std::int64_t byteCount) {
    // A positioned read: the offset travels with the call, so readers on
    // several threads never move each other's position.
    OVERLAPPED at{};
    const auto position = static_cast<std::uint64_t>(offset);
    at.Offset = static_cast<DWORD>(position);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    const auto chunk = static_cast<DWORD>(std::min<std::int64_t>(byteCount, 1 << 30));
    DWORD got = 0;
    if (!::ReadFile(handleOf(handle), destination, chunk, &got, &at)) {
        return ::GetLastError() == ERROR_HANDLE_EOF ? Expected<std::int64_t>(0) : lastSystemError();
    }
    return got;
}

Expected<std::size_t> native::writeSome(NativeHandle handle, const void* bytes,
                                        std::size_t byteLength) {
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(byteLength, 1u << 30));
    DWORD count = 0;
    if (!::WriteFile(handleOf(handle), bytes, chunk, &count, nullptr)) {
        return lastSystemError();
    }
    if (count == 0) {
        return systemError(ERROR_WRITE_FAULT);
    }
    return count;
}

std::error_code native::seek(NativeHandle handle, std::int64_t offset) {
    LARGE_INTEGER distance{};
    distance.QuadPart = offset;
    if (!::SetFilePointerEx(handleOf(handle), distance, nullptr, FILE_BEGIN)) {
        return lastSystemError();
    }
    return {};
}

std::error_code native::cutToNothing(NativeHandle handle) {
    LARGE_INTEGER start{};
    if (!::SetFilePointerEx(handleOf(handle), start, nullptr, FILE_BEGIN) ||
        !::SetEndOfFile(handleOf(handle))) {
        return lastSystemError();
    }
    return {};
}

std::error_code native::flush(NativeHandle handle) {
    if (!::FlushFileBuffers(handleOf(handle))) {
        const DWORD error = ::GetLastError();
        // A device such as NUL has nothing to flush.
        if (error != ERROR_INVALID_FUNCTION && error != ERROR_INVALID_HANDLE) {
            return systemError(static_cast<int>(error));
        }
    }
    return {};
}

std::error_code native::closeHandle(NativeHandle handle) {
    return Handle(handleOf(handle)).close();
}

std::error_code native::notOpenError() {
    return systemError(ERROR_INVALID_HANDLE);
}

Expected<InputFile> InputFile::open(const std::string& path) {
    const std::wstring wide = toWide(path);
    // Every share mode: a reader never stands in the way of the program that
    // replaces or deletes the file.
    Handle file(::CreateFileW(wide.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.isOpen()) {
        return openError(wide);
    }
    if (const std::error_code error = regularFileCheck(file.get())) {
        return error;
    }
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.get(), &size)) {
        return lastSystemError();
    }
    return InputFile(nativeOf(file.release()), size.QuadPart);
}

Expected<WritableFile> WritableFile::createNew(const std::string& path) {
    // Without FILE_SHARE_DELETE no one can remove or replace the file while
    // it is being written; DELETE lets the program mark it for removal while
    // open (removeFrom).
    Handle file(::CreateFileW(toWide(path).c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ,
                              nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.isOpen()) {
        return lastSystemError();
    }
    return WritableFile(nativeOf(file.release()));
}

Expected<WritableFile> WritableFile::openTruncated(const std::string& path) {
    const std::wstring wide = toWide(path);
    Handle file(::CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.isOpen()) {
        return openError(wide);
    }
    if (const std::error_code error = regularFileCheck(file.get())) {
        return error;
    }
    if (!::SetEndOfFile(file.get())) {
        return lastSystemError();
    }
    return WritableFile(nativeOf(file.release()));
}

Expected<WritableFile> WritableFile::openInPlace(const std::string& path) {
    const std::wstring wide = toWide(path);
    Handle file(::CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.isOpen()) {
        return openError(wide);
    }
    if (const std::error_code error = regularFileCheck(file.get())) {
        return error;
    }
    return WritableFile(nativeOf(file.release()));
}

std::error_code WritableFile::checkWritable(const std::string& path) {
    const std::wstring wide = toWide(path);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        return error == ERROR_FILE_NOT_FOUND ? std::error_code() : lastSystemError();
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return Errc::IsFolder;
    }
    // Said outright: an administrator's open may pass over the attribute.
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        return Errc::ReadOnlyFile;
    }
    Handle file(::CreateFileW(wide.c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.isOpen()) {
        return openError(wide);
    }
    return regularFileCheck(file.get());
}

Expected<WritableFile> WritableFile::holdScratchFile(const std::string& path) {
    // The hold is the open handle itself: it shares no deletion, so another
    // run cannot remove the file while it is held, and Windows closes it when
    // the process ends, however it ends.
    const std::wstring wide = toWide(path);
    for (int attempt = 0; attempt < 3; ++attempt) {
        Expected<WritableFile> file = createNew(path);
        if (file || file.error() != Errc::AlreadyExists) {
            return file;
        }
        const DWORD attributes = ::GetFileAttributesW(wide.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
            return file;
        }
        if (!::DeleteFileW(wide.c_str())) {
            const DWORD deleteError = ::GetLastError();
            if (deleteError == ERROR_FILE_NOT_FOUND) {
                continue;
            }
            if (deleteError == ERROR_SHARING_VIOLATION || deleteError == ERROR_ACCESS_DENIED) {
                return Errc::FileInUse;
            }
            return systemError(static_cast<int>(deleteError));
        }
    }
    return Errc::FileInUse;
}

Expected<NativeHandle> native::createHeldFile(const std::string& path) {
    // The handle itself is the hold (see holdScratchFile), as createNew makes
    // it.
    Handle file(::CreateFileW(toWide(path).c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ,
                              nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.isOpen()) {
        return lastSystemError();
    }
    return nativeOf(file.release());
}

std::error_code native::claimTarget(const std::string&, const std::string&) {
    // A scratch file held open shares no deletion: another run's removal of
    // it fails, which holdScratchFile reports as FileInUse.
    return {};
}

NativeHandle native::duplicateHold(NativeHandle) {
    // A second handle would keep the scratch file from being moved.
    return NoHandle;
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

} // namespace veltrane::platform
