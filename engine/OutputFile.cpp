/*
 * Stages new content in a scratch file and swaps it in for the target on close, or writes the
 * target itself when its folder takes no new file. DiskOutputFile picks the way in open and
 * records the outcome in account_, while StagedOutputFile owns the file, the claim on the target
 * and the scratch file's removal. While a file is open, an empty scratchPath() means that it is
 * the target itself. The account changes only inside runUninterrupted or while no clean-up that
 * reads it is registered.
 */
#include "engine/OutputFile.h"

#include "platform/FileSystem.h"

#include <cerrno>

namespace veltrane {

std::error_code StagedOutputFile::create(const std::string& target) {
    discard();
    platform::Expected<platform::WritableFile> created =
        platform::WritableFile::createScratchFile(target, scratchPath_);
    if (!created) {
        return created.error();
    }
    file_ = std::move(*created);
    hold_ = platform::FileHold(file_);
    platform::WritableFile* const file = &file_;
    // The clean-up has its own copy of the path but only a pointer to file_, so it is valid only
    // while this object stays where it is, which the deleted copy operations ensure.
    scratchCleanup_ =
        platform::TerminationCleanup([file, scratch = scratchPath_] { file->removeFrom(scratch); });
    return {};
}

std::error_code StagedOutputFile::openInPlace(const std::string& target) {
    discard();
    // A failed create may leave the name it tried here; if it stayed, putInPlace and discard would
    // take the target for a scratch file and delete whatever stands at that name.
    scratchPath_.clear();
    platform::Expected<platform::WritableFile> file = platform::WritableFile::openInPlace(target);
    if (!file) {
        return file.error();
    }
    file_ = std::move(*file);
    return {};
}

StagedOutputFile::Result StagedOutputFile::putInPlace(const Move& move) {
    Result result;
    const bool ran = platform::runUninterrupted([&] {
        result.closeError = file_.close();
        // In place, closing is all there is to do. For a scratch file, a failed close skips move
        // but still deletes the file, because error() covers both failures.
        if (!scratchPath_.empty()) {
            if (!result.closeError) {
                result.moveError = move(scratchPath_);
            }
            if (result.error()) {
                platform::deleteFile(scratchPath_);
            }
        }
        scratchCleanup_.withdraw();
        hold_.release();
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
        hold_.release();
    });
    // Closes the file when runUninterrupted did not run the step above; removing the scratch file
    // is then left to the program's clean-up.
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
    openError_.clear();
    cutPending_ = false;
    keptPreviousFile_.clear();
    moveFailed_ = false;
    // Withdrawn first because its report reads account_, which is refilled below without
    // runUninterrupted.
    interruptCleanup_.withdraw();
    account_ = {};
    // Set from the path as given, so that the account names a file even when resolving links
    // fails; overwritten once the target is known.
    account_.fullPath = platform::absolutePath(path);
    platform::Expected<std::string> resolved = platform::resolveLinksToWrite(path);
    if (!resolved) {
        openError_ = resolved.error();
        return false;
    }
    targetPath_ = std::move(*resolved);
    account_.fullPath = platform::absolutePath(targetPath_);
    account_.previousFileExisted = platform::fileExists(targetPath_);
    if (keepPreviousFile_ && account_.previousFileExisted) {
        account_.backupPath = platform::absolutePath(backupPathFor(targetPath_));
        account_.backupBlockedBy = platform::pathKindOf(account_.backupPath);
    }
    if (const std::error_code error = platform::WritableFile::checkWritable(targetPath_)) {
        openError_ = error;
        return false;
    }
    // A backup that cannot be named is refused now, before any work, not
    // found out when the new file is ready.
    if (keepPreviousFile_ && platform::fileExists(targetPath_) &&
        !platform::nameFitsFolder(backupPathFor(targetPath_))) {
        openError_ = platform::Errc::BackupNameTooLong;
        return false;
    }
    // Registered before the scratch file's removal, so that it runs after it.
    if (interruptReport_) {
        interruptCleanup_ =
            platform::TerminationCleanup([this] { interruptReport_(interruptedLine(account_)); });
    }
    const std::error_code error = staged_.create(targetPath_);
    if (!error) {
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
        interruptCleanup_.withdraw();
        return false;
    }
    openError_ = staged_.openInPlace(targetPath_);
    if (openError_) {
        interruptCleanup_.withdraw();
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
    // Marked before the cut, so that an interrupt between the two steps reports damage instead of
    // an untouched file.
    platform::runUninterrupted([this] { account_.damaged = true; });
    return !staged_.file().cutToNothing();
}

bool DiskOutputFile::seekTo(std::int64_t offset) {
    return cutIfPending() && !staged_.file().seekTo(offset);
}

std::size_t DiskOutputFile::write(const std::uint8_t* bytes, std::size_t byteLength) {
    if (!cutIfPending()) {
        return 0;
    }
    return staged_.file().write(bytes, byteLength);
}

std::error_code DiskOutputFile::close() {
    if (!isOpen()) {
        return staged_.file().close();
    }
    // A file that did not all reach the disk is never put in place.
    const std::error_code flushError = staged_.file().flush();
    const std::string backup = keepPreviousFile_ ? backupPathFor(targetPath_) : std::string();
    const StagedOutputFile::Result result = staged_.putInPlace([&](const std::string& scratchPath) {
        // Handing the flush error back as the result of the move makes putInPlace delete the
        // scratch file; moveFailed_ stays false, since the file was never known to be complete.
        if (flushError) {
            return flushError;
        }
        bool backupMade = false;
        std::string keptAfterFailure;
        const std::error_code error = platform::replaceFileContent(scratchPath, targetPath_, backup,
                                                                   &backupMade, &keptAfterFailure);
        if (error) {
            keptPreviousFile_ = keptAfterFailure;
            if (!keptAfterFailure.empty()) {
                account_.keptAs = platform::absolutePath(keptAfterFailure);
            }
        } else if (backupMade) {
            keptPreviousFile_ = backup;
            account_.keptAs = platform::absolutePath(backup);
        }
        // This lambda runs inside putInPlace's runUninterrupted, so account_ may be changed here
        // directly.
        moveFailed_ = static_cast<bool>(error);
        account_.replaced = !error;
        return error;
    });
    if (result.interrupted) {
        return platform::systemError(EINTR);
    }
    // In place the lambda never runs, so the flush error has to be picked up here as well; it wins
    // over a close error.
    const std::error_code error = flushError ? flushError : result.error();
    // putInPlace leaves scratchPath() as it was, so empty still means in place, where no move has
    // set replaced.
    if (!error && staged_.scratchPath().empty()) {
        platform::runUninterrupted([this] { account_.replaced = true; });
    }
    return error;
}

void DiskOutputFile::discard() {
    staged_.discard();
}

bool OpenOutputFile(OutputFile& file, const std::string& path) {
    return file.open(path);
}

} // namespace veltrane
