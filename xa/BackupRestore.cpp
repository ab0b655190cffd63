#include "xa/BackupRestore.h"

#include "xa/XAKind.h"

#include "engine/OutputFile.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/FolderTree.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <vector>

namespace veltrane::xa {
namespace {

constexpr std::string_view BackupSuffix = ".bak";
// Bytes copied per step: large enough for few calls, small enough that a game's
// largest file is never held whole.
constexpr std::int64_t CopyChunkByteLength = 1 << 20;

std::string cannotWrite(std::error_code error) {
    return "it cannot be written: " + platform::errorText(error);
}

} // namespace

std::string backupPathOf(const std::string& xaPath) {
    return DiskOutputFile::backupPathFor(platform::resolvedPath(xaPath));
}

bool hasValidBackup(const std::string& xaPath) {
    const std::string backup = backupPathOf(xaPath);
    return platform::fileExists(backup) && checkXAFile(backup).isValid();
}

BackupFolderScan backedUpFilesUnder(const std::string& folder) {
    BackupFolderScan scan;
    platform::Expected<std::vector<std::string>> files = platform::filesUnder(folder);
    if (!files) {
        scan.error = platform::errorText(files.error());
        return scan;
    }
    for (const std::string& file : *files) {
        if (file.size() > BackupSuffix.size() && file.ends_with(BackupSuffix)) {
            std::string xaPath = file.substr(0, file.size() - BackupSuffix.size());
            if (hasXAExtension(xaPath)) {
                scan.xaPaths.push_back(std::move(xaPath));
            }
        }
    }
    // "a.xa.bak" sorts after "a.xa", so the list is in the XA files' order
    // only once sorted by their own names.
    std::sort(scan.xaPaths.begin(), scan.xaPaths.end());
    return scan;
}

RestoreResult restoreBackup(const std::string& xaPath, bool dryRun) {
    RestoreResult result;
    const std::string backup = backupPathOf(xaPath);
    if (!platform::fileExists(backup)) {
        result.reason = "it has no backup";
        return result;
    }
    const CheckedXAFile checked = checkXAFile(backup);
    if (!checked.isValid()) {
        // "not an XA file: ..." says it already; other faults name the rule.
        const std::string notXA = "not an XA file: ";
        result.reason = checked.problem.starts_with(notXA)
                            ? "its backup is " + checked.problem
                            : "its backup is not a valid XA file: " + checked.problem;
        return result;
    }
    platform::Expected<platform::InputFile> source = platform::InputFile::open(backup);
    if (!source) {
        result.reason = "its backup cannot be read: " + platform::errorText(source.error());
        return result;
    }

    // The conversion's own writer: the backup's bytes are staged beside the
    // XA file and moved over it only once they are all on disk.
    DiskOutputFile file;
    file.keepPreviousFile(false);
    if (!OpenOutputFile(file, xaPath)) {
        result.reason = cannotWrite(file.openError());
        result.writeFailed = !dryRun;
        return result;
    }
    if (file.writesInPlace()) {
        // Written in place, a kill would leave half a file: not for a restore.
        file.discard();
        result.reason = "no new file can be made in its folder, so it cannot be replaced safely";
        result.writeFailed = !dryRun;
        return result;
    }
    if (dryRun) {
        file.discard();
        return result;
    }
    std::vector<std::uint8_t> chunk(static_cast<std::size_t>(std::min<std::int64_t>(
        CopyChunkByteLength, std::max<std::int64_t>(source->byteLength(), 1))));
    for (std::int64_t offset = 0; offset < source->byteLength();) {
        const platform::Expected<std::int64_t> read =
            source->readAt(offset, chunk.data(), static_cast<std::int64_t>(chunk.size()));
        if (!read || *read <= 0) {
            file.discard();
            result.reason =
                "its backup cannot be read: " +
                (read ? std::string("it ends early") : platform::errorText(read.error()));
            return result;
        }
        const auto length = static_cast<std::size_t>(*read);
        if (file.write(chunk.data(), length) != length) {
            file.discard();
            result.reason = "writing it failed";
            result.writeFailed = true;
            return result;
        }
        offset += *read;
    }
    if (const std::error_code error = file.close()) {
        result.reason = "putting it in place failed: " + platform::errorText(error);
        result.writeFailed = true;
        return result;
    }
    result.restored = true;
    if (!platform::deleteFile(backup)) {
        result.warning = "its backup could not be removed";
    }
    return result;
}

} // namespace veltrane::xa
