// What the operations on paths mean on every system; the system calls they
// rest on are in posix/ and windows/.
#include "platform/FileSystem.h"

#include "platform/SystemCalls.h"

#include <cstdio>
#include <random>

namespace veltrane::platform {

bool isSameFile(const std::string& a, const std::string& b) {
    const auto first = fileIdentity(a);
    const auto second = fileIdentity(b);
    return first && second && *first == *second;
}

native::ReplacementTarget::~ReplacementTarget() {
    if (file != NoHandle) {
        native::closeHandle(file);
    }
    if (folder != NoHandle) {
        native::closeHandle(folder);
    }
}

namespace {

void reachReplacementMoment(const char* moment, const std::string& target) {
    if (testing::replacementMoment) {
        testing::replacementMoment(moment, target);
    }
}

// Keeps the target's content whole under a new hidden name beside it, for a
// rewrite in place without a backup; path gets the name.
std::error_code keepHiddenCopy(native::ReplacementTarget& target, std::string& path) {
    std::random_device seed;
    std::mt19937_64 random((static_cast<std::uint64_t>(seed()) << 32) ^ seed());
    const std::size_t separator = target.path.find_last_of(PathSeparators);
    const std::size_t nameStart = separator == std::string::npos ? 0 : separator + 1;
    for (int attempt = 0; attempt < 16; ++attempt) {
        char digits[20];
        std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(random()));
        path = target.path.substr(0, nameStart) + "." + target.path.substr(nameStart) + "." +
               digits + ".keep";
        if (!nameFitsFolder(path)) {
            path = target.path.substr(0, nameStart) + "." + digits + ".keep";
        }
        const std::error_code error = native::keepBackup(target, path, false);
        if (error != Errc::AlreadyExists) {
            return error;
        }
    }
    return Errc::AlreadyExists;
}

} // namespace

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
                                   const std::string& backup, bool* backupMade,
                                   std::string* previousKeptAt) {
    if (backupMade != nullptr) {
        *backupMade = false;
    }
    if (previousKeptAt != nullptr) {
        previousKeptAt->clear();
    }
    native::ReplacementTarget checked(target);
    if (const std::error_code error = native::prepareReplacement(replacement, checked)) {
        return error;
    }
    reachReplacementMoment("prepared", target);
    if (checked.way == native::Replacement::Create) {
        return native::moveOver(replacement, checked);
    }
    if (checked.way == native::Replacement::Rename) {
        // A rename leaves the previous file whole under its backup's name, so
        // a second hard link serves as the backup.
        bool madeBackup = false;
        if (!backup.empty()) {
            const std::error_code error = native::keepBackup(checked, backup, true);
            if (error && error != Errc::AlreadyExists) {
                return error;
            }
            madeBackup = !error;
        }
        const std::error_code error = native::moveOver(replacement, checked);
        if (error && madeBackup) {
            deleteFile(backup);
            madeBackup = false;
        }
        if (backupMade != nullptr) {
            *backupMade = madeBackup;
        }
        return error;
    }
    // A rewrite in place changes the file itself, so its previous content is
    // first kept whole as a copy: the backup, or a hidden copy that goes once
    // the rewrite has succeeded. A rewrite that fails or is killed leaves
    // the copy where the caller can tell the user.
    std::string kept;
    bool keptAsBackup = false;
    if (!backup.empty()) {
        const std::error_code error = native::keepBackup(checked, backup, false);
        if (error && error != Errc::AlreadyExists) {
            return error;
        }
        if (!error) {
            kept = backup;
            keptAsBackup = true;
        }
    }
    if (kept.empty()) {
        if (const std::error_code error = keepHiddenCopy(checked, kept)) {
            return error;
        }
    }
    reachReplacementMoment("kept", target);
    if (const std::error_code error = native::rewriteInPlace(replacement, checked)) {
        if (previousKeptAt != nullptr) {
            *previousKeptAt = kept;
        }
        if (backupMade != nullptr) {
            *backupMade = keptAsBackup;
        }
        return error;
    }
    if (keptAsBackup) {
        if (backupMade != nullptr) {
            *backupMade = true;
        }
    } else {
        deleteFile(kept);
    }
    return {};
}

} // namespace veltrane::platform
