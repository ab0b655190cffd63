/*
 * Identifies, copies, moves, deletes and replaces files by UTF-8 paths, which are turned into
 * UTF-16 for each system call. Replacing a file runs in steps that share a ReplacementTarget:
 * prepareReplacement looks at the target and chooses the way, keepBackup can save the old content,
 * and then moveOver renames the new file into place or rewriteInPlace copies it into the existing
 * one. For a rewrite, the target carries an open handle from the first step to the last, so that
 * backup and rewrite work on the very file that was checked.
 */
#include "platform/FileSystem.h"

#include "platform/SystemCalls.h"
#include "platform/windows/Utf16.h"

namespace veltrane::platform {

namespace {

constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens a file or a folder for its attributes only: no access, every share
// mode, so that nothing is blocked and no one else is hindered.
Handle openForAttributes(const std::string& path) {
    // CreateFileW gives a handle to a folder only with FILE_FLAG_BACKUP_SEMANTICS. Links are
    // followed, because FILE_FLAG_OPEN_REPARSE_POINT is not set; resolvedPath and identifyExisting
    // rely on that.
    return Handle(::CreateFileW(toWide(path).c_str(), 0, ShareAll, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

// Two names that lead to the same file, through a link or as hard links, give the same identity.
std::optional<FileIdentity> identifyExisting(const std::string& path) {
    const Handle file = openForAttributes(path);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!file.isOpen() || !::GetFileInformationByHandle(file.get(), &info)) {
        return std::nullopt;
    }
    // The file index comes in two halves of 32 bits: high 2 and low 5 make 2 * 4294967296 + 5 =
    // 8589934597. The last field stays empty for something that exists.
    return FileIdentity{info.dwVolumeSerialNumber,
                        (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow,
                        {}};
}

} // namespace

// A file that does not exist yet is identified by its folder and its lowercased name, so that two
// spellings of one future file can be found equal. "New.txt" gives the identity of "." with the
// missing name "new.txt".
std::optional<FileIdentity> fileIdentity(const std::string& path) {
    if (auto existing = identifyExisting(path)) {
        return existing;
    }
    const DWORD error = ::GetLastError();
    // Only a missing last part can be described this way. A missing folder gives
    // ERROR_PATH_NOT_FOUND and no identity.
    if ((error != ERROR_FILE_NOT_FOUND) || path.empty()) {
        return std::nullopt;
    }
    const std::size_t separator = path.find_last_of(PathSeparators);
    std::string name = separator == std::string::npos ? path : path.substr(separator + 1);
    // The separator stays on the parent: "C:\" is the root of the drive, while "C:" would be the
    // current folder on it.
    std::string parent = separator == std::string::npos ? "." : path.substr(0, separator + 1);
    // A path that ends in a separator leaves no name, and "." and ".." name folders, not a file to
    // be created.
    if (name.empty() || name == "." || name == "..") {
        return std::nullopt;
    }
    auto identity = identifyExisting(parent);
    if (!identity) {
        return std::nullopt;
    }
    // Lowercased as UTF-16 by the system, so letters outside ASCII are covered as well.
    std::wstring wideName = toWide(name);
    ::CharLowerBuffW(wideName.data(), static_cast<DWORD>(wideName.size()));
    identity->missingName = toUtf8(wideName);
    return identity;
}

namespace {

HANDLE handleOf(NativeHandle handle) {
    return reinterpret_cast<HANDLE>(handle);
}

// SetEndOfFile cuts at the current position and reading starts there, so callers rewind before
// they empty or copy a file.
std::error_code rewind(HANDLE file) {
    LARGE_INTEGER start{};
    return ::SetFilePointerEx(file, start, nullptr, FILE_BEGIN) ? std::error_code()
                                                                : lastSystemError();
}

} // namespace

// Copies the replacement into the existing file, which keeps its identity and its other hard
// links. The handle in target is used up: once the replacement has been opened, target.file is
// NoHandle, whether the rewrite succeeds or fails.
std::error_code native::rewriteInPlace(const std::string& replacement, ReplacementTarget& target) {
    Handle in(::CreateFileW(toWide(replacement).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    // Checked before the target is touched: a replacement that cannot be read must not cost the
    // old content.
    if (!in.isOpen()) {
        return lastSystemError();
    }
    // The file that was checked, through its handle: never a name that has
    // been given to another file since.
    Handle out(handleOf(std::exchange(target.file, NoHandle)));
    if (!out.isOpen()) {
        return systemError(ERROR_INVALID_HANDLE);
    }
    if (const std::error_code error = rewind(out.get())) {
        return error;
    }
    // From here on the old content is gone, and a failure leaves the target incomplete.
    if (!::SetEndOfFile(out.get())) {
        return lastSystemError();
    }
    std::error_code error = copyContent(in.get(), out.get());
    if (!error && !::FlushFileBuffers(out.get())) {
        error = lastSystemError();
    }
    // Closing can fail too, and is reported unless an earlier error already tells the cause.
    const std::error_code closeError = out.close();
    // The replacement was opened without FILE_SHARE_DELETE, so it could not be deleted below while
    // this handle is open.
    in.close();
    if (!error) {
        error = closeError;
    }
    // After a failure the replacement stays, since it still holds the new content in full.
    if (!error) {
        ::DeleteFileW(toWide(replacement).c_str());
    }
    return error;
}

std::string programFolder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        // A path that does not fit is cut off and the returned length equals the buffer size, so
        // only a smaller length means a whole path. Otherwise the buffer doubles, from 260 to 520
        // to 1040 characters and so on.
        const DWORD length =
            ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return ".\\";
        }
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    // Keeps the last separator: "C:\Tools\a.exe" becomes "C:\Tools\".
    return toUtf8(path.substr(0, path.find_last_of(L"\\/") + 1));
}

// True only when the system says that the path is not there. A path that cannot be looked at, for
// example for lack of permission, does not count as missing.
bool pathIsMissing(const std::string& path) {
    if (::GetFileAttributesW(toWide(path).c_str()) != INVALID_FILE_ATTRIBUTES) {
        return false;
    }
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Not the opposite of pathIsMissing: for a folder, or a path whose attributes cannot be read, this
// is false as well.
bool fileExists(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesW(toWide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::error_code copyFileNoReplace(const std::string& source, const std::string& target) {
    // TRUE makes the copy fail when the target exists.
    if (::CopyFileW(toWide(source).c_str(), toWide(target).c_str(), TRUE)) {
        return {};
    }
    return lastSystemError();
}

bool deleteFile(const std::string& path) {
    const std::wstring wide = toWide(path);
    if (::DeleteFileW(wide.c_str())) {
        return true;
    }
    // Windows refuses to delete a read-only file, which POSIX does not care
    // about; the attribute is lifted for the deletion and put back if it fails.
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    // Without the read-only attribute the deletion failed for some other reason, which a second
    // try would not change.
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) == 0 ||
        !::SetFileAttributesW(wide.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY)) {
        return false;
    }
    if (::DeleteFileW(wide.c_str())) {
        return true;
    }
    ::SetFileAttributesW(wide.c_str(), attributes);
    return false;
}

// Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of turning into a copy,
// which would not be a single step. MOVEFILE_WRITE_THROUGH returns only when the move has reached
// the disk.
std::error_code renameOver(const std::string& from, const std::string& to) {
    return ::MoveFileExW(toWide(from).c_str(), toWide(to).c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? std::error_code()
               : lastSystemError();
}

// Leaving out MOVEFILE_REPLACE_EXISTING makes an existing target an error.
std::error_code renameNoReplace(const std::string& from, const std::string& to) {
    return ::MoveFileExW(toWide(from).c_str(), toWide(to).c_str(), MOVEFILE_WRITE_THROUGH)
               ? std::error_code()
               : lastSystemError();
}

std::string resolvedPath(const std::string& path) {
    // Only a link needs resolving; every other path is left as it was given.
    const DWORD attributes = ::GetFileAttributesW(toWide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        return path;
    }
    const Handle file = openForAttributes(path);
    // A link whose target is gone cannot be opened and is returned as given.
    if (!file.isOpen()) {
        return path;
    }
    std::wstring resolved(MAX_PATH, L'\0');
    DWORD length = ::GetFinalPathNameByHandleW(file.get(), resolved.data(),
                                               static_cast<DWORD>(resolved.size()), 0);
    // On success the length leaves out the terminating null; when the buffer is too small it is
    // the size needed. The second call gets that size, and if even this fails the path is returned
    // unresolved.
    if (length >= resolved.size()) {
        resolved.resize(length + 1);
        length = ::GetFinalPathNameByHandleW(file.get(), resolved.data(),
                                             static_cast<DWORD>(resolved.size()), 0);
    }
    if (length == 0 || length >= resolved.size()) {
        return path;
    }
    resolved.resize(length);
    // The system answers in its extended form: "\\?\UNC\server\share" becomes "\\server\share" and
    // "\\?\C:\data" becomes "C:\data". The longer prefix is tested first, because the shorter one
    // matches it too and would leave "UNC\server\share".
    if (resolved.rfind(L"\\\\?\\UNC\\", 0) == 0) {
        resolved = L"\\\\" + resolved.substr(8);
    } else if (resolved.rfind(L"\\\\?\\", 0) == 0) {
        resolved = resolved.substr(4);
    }
    return toUtf8(resolved);
}

Expected<std::string> resolveLinksToWrite(const std::string& path) {
    // Links need a privilege to make on Windows, so no other user plants one
    // in a shared folder: every link is followed.
    return resolvedPath(path);
}

// True means that the attribute was set and has been removed, so the caller has something to put
// back with restoreReadOnly; false means that nothing was changed.
Expected<bool> liftReadOnly(const std::string& path) {
    const std::wstring wide = toWide(path);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return lastSystemError();
    }
    if ((attributes & FILE_ATTRIBUTE_READONLY) == 0) {
        return false;
    }
    if (!::SetFileAttributesW(wide.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY)) {
        return lastSystemError();
    }
    return true;
}

// Sets the attribute without knowing whether it was there before, so it belongs only after a
// liftReadOnly that returned true.
bool restoreReadOnly(const std::string& path) {
    const std::wstring wide = toWide(path);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           ::SetFileAttributesW(wide.c_str(), attributes | FILE_ATTRIBUTE_READONLY);
}

// Chooses the way by what stands at the path: nothing gives Create, a file with one name gives
// Rename, and one with two or more hard links gives Rewrite. Only a rewrite sets target.file.
std::error_code native::prepareReplacement(const std::string&, ReplacementTarget& target) {
    const std::wstring wide = toWide(target.path);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        // A missing folder is an error here, not a file to create.
        if (error != ERROR_FILE_NOT_FOUND) {
            return lastSystemError();
        }
        target.way = Replacement::Create;
        return {};
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return Errc::NotRegularFile;
    }
    // Every link was resolved before the run began; one found now was put
    // there since.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return Errc::ForeignLink;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const Handle file = openForAttributes(target.path);
    if (!file.isOpen() || !::GetFileInformationByHandle(file.get(), &info)) {
        return lastSystemError();
    }
    // Other hard links keep seeing the file only when it is rewritten in
    // place.
    if (info.nNumberOfLinks <= 1) {
        target.way = Replacement::Rename;
        return {};
    }
    target.way = Replacement::Rewrite;
    // The rewrite and its copy go through this handle, opened on the file
    // itself (not a link) and checked to be the file looked at.
    Handle open(::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                              nullptr));
    BY_HANDLE_FILE_INFORMATION openInfo{};
    if (!open.isOpen() || !::GetFileInformationByHandle(open.get(), &openInfo)) {
        return lastSystemError();
    }
    // The file was opened twice by name and could have been exchanged in between. Volume and index
    // must match, and a link put in its place is refused.
    if (openInfo.dwVolumeSerialNumber != info.dwVolumeSerialNumber ||
        openInfo.nFileIndexHigh != info.nFileIndexHigh ||
        openInfo.nFileIndexLow != info.nFileIndexLow ||
        (openInfo.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return Errc::TargetChanged;
    }
    // The handle now belongs to target; rewriteInPlace takes it out and closes it. While it is
    // open, others can read the file but not write or delete it.
    target.file = reinterpret_cast<NativeHandle>(open.release());
    target.writable = true;
    return {};
}

// Tries a hard link first if asked, then falls back to a copy; neither overwrites an existing
// backup. A hard link shares its content with the target, so it keeps the old content only if the
// target is then replaced by a move, not rewritten.
std::error_code native::keepBackup(ReplacementTarget& target, const std::string& backup,
                                   bool asHardLink) {
    if (asHardLink) {
        if (::CreateHardLinkW(toWide(backup).c_str(), toWide(target.path).c_str(), nullptr)) {
            return {};
        }
        // A taken name ends the attempt, as a copy would meet it too. Other errors lead on to the
        // copy.
        if (const std::error_code error = lastSystemError(); error == Errc::AlreadyExists) {
            return error;
        }
    }
    if (target.file == NoHandle) {
        // A file system without hard links: a copy, never over a file.
        return copyFileNoReplace(target.path, backup);
    }
    // A copy read through the handle of the file that was checked.
    const std::wstring wide = toWide(backup);
    // CREATE_NEW makes sure that the file is this call's own, so deleting it after a failure
    // cannot hit an older backup. It shares nothing, so it has to be closed before that deletion.
    Handle out(::CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!out.isOpen()) {
        return lastSystemError();
    }
    std::error_code error = rewind(handleOf(target.file));
    if (!error) {
        error = copyContent(handleOf(target.file), out.get());
    }
    if (!error && !::FlushFileBuffers(out.get())) {
        error = lastSystemError();
    }
    const std::error_code closeError = out.close();
    if (!error) {
        error = closeError;
    }
    if (error) {
        ::DeleteFileW(wide.c_str());
    }
    return error;
}

std::error_code native::moveOver(const std::string& replacement, ReplacementTarget& target) {
    // ReplaceFile keeps the target's attributes, security and creation time;
    // where it cannot, a plain move still replaces the file in one step.
    if (::ReplaceFileW(toWide(target.path).c_str(), toWide(replacement).c_str(), nullptr,
                       REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr,
                       nullptr)) {
        return {};
    }
    // Any failure of ReplaceFile leads here, and only the error of this move is reported.
    return renameOver(replacement, target.path);
}

bool nameFitsFolder(const std::string& path) {
    const std::size_t separator = path.find_last_of(PathSeparators);
    const std::string name = separator == std::string::npos ? path : path.substr(separator + 1);
    // Counted in UTF-16 units, not bytes: 200 times "é" is 400 bytes in UTF-8 but 200 units, and
    // fits.
    return toWide(name).size() <= 255; // as NTFS, FAT32 and exFAT allow
}

} // namespace veltrane::platform
