#include "OutputFile.h"

#include <FileSystem.h>

#include <cerrno>

namespace veltrane {

DiskOutputFile::~DiskOutputFile() {
    if (isOpen()) {
        discard();
    }
}

std::string DiskOutputFile::scratchPathFor(const std::string& target) {
    return platform::scratchPathBeside(target);
}

std::string DiskOutputFile::backupPathFor(const std::string& target) { return target + ".bak"; }

bool DiskOutputFile::open(const std::string& path) {
    if (isOpen()) {
        discard();
    }
    openError_ = 0;
    cutPending_ = false;
    keptPreviousFile_.clear();
    scratchPath_.clear();
    int error = platform::resolveLinksToWrite(path, targetPath_);
    if (error == 0) {
        error = platform::WritableFile::checkWritable(targetPath_);
    }
    if (error != 0) {
        openError_ = error;
        return false;
    }
    file_ = platform::WritableFile::createScratchFile(targetPath_, scratchPath_, error);
    if (isOpen()) {
        platform::WritableFile* const file = &file_;
        scratchCleanup_ = platform::TerminationCleanup(
            [file, scratch = scratchPath_] { file->removeFrom(scratch); });
        return true;
    }
    scratchPath_.clear();
    // Only a folder that takes no new file at all leaves writing in place;
    // a full disk or another run writing the same file is an error, since
    // the previous file would be lost or raced.
    // A scratch name too long for the file system is reported as a missing
    // path on some systems, although the target itself stands there.
    const bool nameRefused = platform::writeRefusalOf(error) == platform::WriteRefusal::MissingFolder &&
                             platform::fileExists(targetPath_);
    if (!platform::isRefusedByFolder(error) && !nameRefused) {
        openError_ = error;
        return false;
    }
    int inPlaceError = 0;
    file_ = platform::WritableFile::openInPlace(targetPath_, inPlaceError);
    if (!isOpen()) {
        openError_ = inPlaceError;
        return false;
    }
    cutPending_ = true;
    return true;
}

bool DiskOutputFile::cutIfPending() {
    if (!cutPending_) {
        return true;
    }
    cutPending_ = false;
    return file_.cutToNothing() == 0;
}

bool DiskOutputFile::seekTo(std::int64_t offset) {
    return cutIfPending() && file_.seekTo(offset);
}

std::size_t DiskOutputFile::write(const std::uint8_t* bytes, std::size_t byteLength) {
    if (!cutIfPending()) {
        return 0;
    }
    return file_.write(bytes, byteLength);
}

int DiskOutputFile::close() {
    if (!isOpen()) {
        return file_.close();
    }
    int error = file_.flush();
    // Closing, keeping the previous file and the move are one step that an
    // interrupt waits for: it finds either the scratch file or the new file.
    const bool ran = platform::runUninterrupted([&] {
        const int closeError = file_.close();
        if (error == 0) {
            error = closeError;
        }
        if (!scratchPath_.empty()) {
            if (error == 0) {
                bool backupMade = false;
                const std::string backup =
                    keepPreviousFile_ ? backupPathFor(targetPath_) : std::string();
                error = platform::replaceFileContent(scratchPath_, targetPath_, backup,
                                                     &backupMade);
                if (backupMade) {
                    keptPreviousFile_ = backup;
                }
            }
            if (error != 0) {
                platform::deleteFile(scratchPath_);
            }
        }
        scratchCleanup_.withdraw();
    });
    if (!ran) {
        // The program is ending; its clean-up removes the scratch file.
        file_.close();
        return EINTR;
    }
    return error;
}

void DiskOutputFile::discard() {
    if (!isOpen()) {
        return;
    }
    platform::runUninterrupted([&] {
        file_.close();
        if (!scratchPath_.empty()) {
            platform::deleteFile(scratchPath_);
        }
        scratchCleanup_.withdraw();
    });
    file_.close();
}

bool OpenOutputFile(OutputFile& file, const std::string& path) {
    return file.open(path);
}

} // namespace veltrane
