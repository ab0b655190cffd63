#include "engine/OutputFile.h"

#include "platform/FileSystem.h"

#include <cerrno>

namespace veltrane {

int StagedOutputFile::create(const std::string& target) {
    discard();
    int error = 0;
    file_ = platform::WritableFile::createScratchFile(target, scratchPath_, error);
    if (!isOpen()) {
        return error;
    }
    platform::WritableFile* const file = &file_;
    scratchCleanup_ =
        platform::TerminationCleanup([file, scratch = scratchPath_] { file->removeFrom(scratch); });
    return 0;
}

int StagedOutputFile::openInPlace(const std::string& target) {
    discard();
    scratchPath_.clear();
    int error = 0;
    file_ = platform::WritableFile::openInPlace(target, error);
    return isOpen() ? 0 : error;
}

StagedOutputFile::Result StagedOutputFile::putInPlace(const Move& move) {
    Result result;
    const bool ran = platform::runUninterrupted([&] {
        result.closeError = file_.close();
        if (!scratchPath_.empty()) {
            if (result.closeError == 0) {
                result.moveError = move(scratchPath_);
            }
            if (result.error() != 0) {
                platform::deleteFile(scratchPath_);
            }
        }
        scratchCleanup_.withdraw();
    });
    if (!ran) {
        // The program is ending; its clean-up removes the scratch file.
        file_.close();
        result.interrupted = true;
    }
    return result;
}

void StagedOutputFile::discard() {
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

DiskOutputFile::~DiskOutputFile() {
    if (isOpen()) {
        discard();
    }
}

std::string DiskOutputFile::scratchPathFor(const std::string& target) {
    return platform::scratchPathBeside(target);
}

std::string DiskOutputFile::backupPathFor(const std::string& target) {
    return target + ".bak";
}

bool DiskOutputFile::open(const std::string& path) {
    if (isOpen()) {
        discard();
    }
    openError_ = 0;
    cutPending_ = false;
    keptPreviousFile_.clear();
    int error = platform::resolveLinksToWrite(path, targetPath_);
    if (error == 0) {
        error = platform::WritableFile::checkWritable(targetPath_);
    }
    if (error != 0) {
        openError_ = error;
        return false;
    }
    error = staged_.create(targetPath_);
    if (error == 0) {
        return true;
    }
    // Only a folder that takes no new file at all leaves writing in place;
    // a full disk or another run writing the same file is an error, since
    // the previous file would be lost or raced.
    // A scratch name too long for the file system is reported as a missing
    // path on some systems, although the target itself stands there.
    const bool nameRefused =
        platform::writeRefusalOf(error) == platform::WriteRefusal::MissingFolder &&
        platform::fileExists(targetPath_);
    if (!platform::isRefusedByFolder(error) && !nameRefused) {
        openError_ = error;
        return false;
    }
    openError_ = staged_.openInPlace(targetPath_);
    if (openError_ != 0) {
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
    return staged_.file().cutToNothing() == 0;
}

bool DiskOutputFile::seekTo(std::int64_t offset) {
    return cutIfPending() && staged_.file().seekTo(offset);
}

std::size_t DiskOutputFile::write(const std::uint8_t* bytes, std::size_t byteLength) {
    if (!cutIfPending()) {
        return 0;
    }
    return staged_.file().write(bytes, byteLength);
}

int DiskOutputFile::close() {
    if (!isOpen()) {
        return staged_.file().close();
    }
    // A file that did not all reach the disk is never put in place.
    const int flushError = staged_.file().flush();
    const std::string backup = keepPreviousFile_ ? backupPathFor(targetPath_) : std::string();
    const StagedOutputFile::Result result = staged_.putInPlace([&](const std::string& scratchPath) {
        if (flushError != 0) {
            return flushError;
        }
        bool backupMade = false;
        const int error =
            platform::replaceFileContent(scratchPath, targetPath_, backup, &backupMade);
        if (backupMade) {
            keptPreviousFile_ = backup;
        }
        return error;
    });
    if (result.interrupted) {
        return EINTR;
    }
    return flushError != 0 ? flushError : result.error();
}

void DiskOutputFile::discard() {
    staged_.discard();
}

bool OpenOutputFile(OutputFile& file, const std::string& path) {
    return file.open(path);
}

} // namespace veltrane
