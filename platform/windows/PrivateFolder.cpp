/*
 * Makes folders whose access list names the current user alone, and removes them again.
 * PrivateFolder::create() builds a name from a prefix, the process id and a random number, then
 * opens a lock file inside and keeps it open for the life of the object. The destructor closes
 * that lock and deletes the tree. What an ended process left behind is found by
 * removeStalePrivateFolders() through the same name pattern, and whether the lock file can be
 * deleted tells abandoned folders from those in use.
 */
#include "platform/PrivateFolder.h"

#include "platform/FileSystem.h"
#include "platform/windows/Utf16.h"

#include <sddl.h>

#include <cstdio>
#include <random>
#include <vector>

namespace veltrane::platform {

// Owns the open lock file: destroying the Lock closes the handle, and with it ends the claim on
// the folder.
struct PrivateFolder::Lock {
    explicit Lock(HANDLE handle) : file(handle) {}
    Handle file;
};

namespace {

// Stops at three characters so that a drive root keeps its separator: "C:\" stays as it is, while
// "C:\Temp\" becomes "C:\Temp".
std::string withoutTrailingSeparator(std::string folder) {
    while (folder.size() > 3 && (folder.back() == '\\' || folder.back() == '/')) {
        folder.pop_back();
    }
    return folder;
}

// Deletes the folder's content and then the folder; read-only files too.
// A link to a folder is removed, never followed.
void removeTree(const std::string& path) {
    // Failures are not reported. An entry that cannot be deleted also keeps its parent folders,
    // since RemoveDirectoryW refuses a folder that is not empty.
    const std::wstring wide = toWide(path);
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileW((wide + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            // Following "." would recurse into this same folder without end, and ".." would delete
            // the parent's content.
            if (name == L"." || name == L"..") {
                continue;
            }
            const std::string entry = path + "\\" + toUtf8(name);
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
                removeTree(entry);
            } else if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                ::RemoveDirectoryW(toWide(entry).c_str());
            } else {
                deleteFile(entry);
            }
        } while (::FindNextFileW(search, &found));
        ::FindClose(search);
    }
    ::RemoveDirectoryW(wide.c_str());
}

// A security descriptor that gives the current user alone full access, to
// the folder and everything created in it; null when it cannot be made.
struct UserOnlyDescriptor {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    UserOnlyDescriptor() {
        HANDLE token = nullptr;
        if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
            return;
        }
        // Closes the token on the early returns below as well.
        const Handle owned(token);
        // The first call has no buffer and is expected to fail; it only fills in the size the
        // second one needs.
        DWORD size = 0;
        ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        std::vector<unsigned char> buffer(size);
        LPWSTR sidText = nullptr;
        if (size == 0 || !::GetTokenInformation(token, TokenUser, buffer.data(), size, &size) ||
            !::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid,
                                      &sidText)) {
            return;
        }
        // P: nothing is inherited from the temporary folder; OICI: files and
        // folders made inside get the same single entry.
        const std::wstring sddl = std::wstring(L"D:P(A;OICI;FA;;;") + sidText + L")";
        ::LocalFree(sidText);
        // The system allocates the descriptor here, and the destructor releases it with LocalFree.
        if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                    &descriptor, nullptr)) {
            descriptor = nullptr;
        }
    }
    ~UserOnlyDescriptor() {
        if (descriptor != nullptr) {
            ::LocalFree(descriptor);
        }
    }
    // A copy would free the same descriptor a second time.
    UserOnlyDescriptor(const UserOnlyDescriptor&) = delete;
    UserOnlyDescriptor& operator=(const UserOnlyDescriptor&) = delete;
};

} // namespace

std::string userTempFolder() {
    wchar_t buffer[MAX_PATH + 2];
    const DWORD length = ::GetTempPathW(MAX_PATH + 2, buffer);
    // On success the length leaves out the terminator, so MAX_PATH + 1 characters still fit the
    // buffer. A larger value is the size that would have been needed, with nothing usable written.
    // Either failure falls back to the current folder.
    if (length == 0 || length > MAX_PATH + 1) {
        return ".";
    }
    return withoutTrailingSeparator(toUtf8(std::wstring_view(buffer, length)));
}

PrivateFolder::PrivateFolder(std::string path, std::unique_ptr<Lock> lock)
    : path_(std::move(path)), lock_(std::move(lock)) {}

PrivateFolder::~PrivateFolder() {
    // The lock file cannot go while it is open here.
    lock_.reset();
    removeTree(path_);
}

Expected<std::unique_ptr<PrivateFolder>> PrivateFolder::create(const std::string& parent,
                                                               const std::string& prefix) {
    // Must outlive the loop: attributes only points to the descriptor.
    const UserOnlyDescriptor userOnly;
    if (userOnly.descriptor == nullptr) {
        return lastSystemError();
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, userOnly.descriptor, FALSE};
    std::random_device seed;
    std::mt19937 random(seed());
    std::uniform_int_distribution<unsigned> number(0, 0xFFFFFF);
    const std::string base = withoutTrailingSeparator(parent) + "\\" + prefix + "-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        char unique[24];
        // Process id 4660 and number 255 give "1234-0000FF". The longest result, 8 + 1 + 6
        // characters and the terminator, fits the 24 bytes.
        std::snprintf(unique, sizeof unique, "%lX-%06X",
                      static_cast<unsigned long>(::GetCurrentProcessId()), number(random));
        std::string path = base + unique;
        // Creation fails on an existing name, so a folder made by someone else is not taken over.
        // Only that failure is worth another number; others, such as a missing parent, end the
        // attempts at once.
        if (!::CreateDirectoryW(toWide(path).c_str(), &attributes)) {
            const std::error_code error = lastSystemError();
            if (error == Errc::AlreadyExists) {
                continue;
            }
            return error;
        }
        // Held open without sharing its deletion: while this process lives,
        // nobody can delete the lock file, and a cleaner takes that as "in use".
        auto lock = std::make_unique<Lock>(::CreateFileW(
            toWide(path + "\\" + PrivateFolderLockName).c_str(), GENERIC_READ | GENERIC_WRITE,
            FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!lock->file.isOpen()) {
            // Read before removeTree(), whose own system calls can overwrite the last error.
            const std::error_code error = lastSystemError();
            removeTree(path);
            return error;
        }
        return std::unique_ptr<PrivateFolder>(new PrivateFolder(std::move(path), std::move(lock)));
    }
    return Errc::AlreadyExists;
}

int removeStalePrivateFolders(const std::string& parent, const std::string& prefix) {
    const std::string folderParent = withoutTrailingSeparator(parent);
    WIN32_FIND_DATAW found{};
    const HANDLE search =
        ::FindFirstFileW(toWide(folderParent + "\\" + prefix + "-*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return 0;
    }
    int removed = 0;
    do {
        // Plain files and links that happen to match the pattern are left alone.
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
            (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            continue;
        }
        // A folder without a lock file fails the deletion below and stays, which also spares one
        // that another process has just created but not yet locked.
        const std::string folder = folderParent + "\\" + toUtf8(found.cFileName);
        // Succeeds only when no living owner holds the lock file open.
        if (::DeleteFileW(toWide(folder + "\\" + PrivateFolderLockName).c_str())) {
            removeTree(folder);
            // Counts folders whose lock file went, even if removeTree() had to leave something
            // behind.
            ++removed;
        }
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    return removed;
}

} // namespace veltrane::platform
