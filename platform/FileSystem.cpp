// What the operations on paths mean on every system; the system calls they
// rest on are in posix/ and windows/.
#include "platform/FileSystem.h"

#include "platform/SystemCalls.h"

namespace veltrane::platform {

bool isSameFile(const std::string& a, const std::string& b) {
    const auto first = fileIdentity(a);
    const auto second = fileIdentity(b);
    return first && second && *first == *second;
}

PathKind pathKindOf(const std::string& path) {
    std::error_code error;
    const std::filesystem::file_status status =
        std::filesystem::symlink_status(toPath(path), error);
    switch (status.type()) {
    case std::filesystem::file_type::not_found:
        return PathKind::Missing;
    case std::filesystem::file_type::regular:
        return PathKind::File;
    case std::filesystem::file_type::directory:
        return PathKind::Folder;
    case std::filesystem::file_type::symlink:
        return PathKind::Link;
    default:
        return error ? PathKind::Missing : PathKind::Other;
    }
}

std::string absolutePath(const std::string& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(toPath(path), error);
    return error || path.empty() ? path : fromPath(absolute.lexically_normal());
}

std::error_code replaceFileContent(const std::string& replacement, const std::string& target,
                                   const std::string& backup, bool* backupMade) {
    if (backupMade != nullptr) {
        *backupMade = false;
    }
    const Expected<native::Replacement> way = native::prepareReplacement(replacement, target);
    if (!way) {
        return way.error();
    }
    if (*way == native::Replacement::Create) {
        return renameOver(replacement, target);
    }
    // A rewrite in place changes the file itself, so its backup must be a
    // copy: a second link would be rewritten with it.
    bool madeBackup = false;
    if (!backup.empty()) {
        const std::error_code error =
            native::keepBackup(target, backup, *way == native::Replacement::Rename);
        if (error && error != Errc::AlreadyExists) {
            return error;
        }
        madeBackup = !error;
    }
    const std::error_code error = *way == native::Replacement::Rename
                                      ? native::moveOver(replacement, target)
                                      : native::rewriteInPlace(replacement, target);
    if (error && madeBackup) {
        deleteFile(backup);
        madeBackup = false;
    }
    if (backupMade != nullptr) {
        *backupMade = madeBackup;
    }
    return error;
}

} // namespace veltrane::platform
