/*
 * Creates a scratch file, lets the caller fill it through file(), and renames it to the final path
 * in publish. published_ is set only after the rename has succeeded, so after any failure in
 * publish the destructor still removes the scratch file. publish closes the file, so it comes
 * after the last write.
 */
#include "StagedOutputFile.h"

#include <FileSystem.h>

namespace veltrane::cli {

StagedOutputFile::StagedOutputFile(const std::string& finalPath) : finalPath_(finalPath) {
    int error = 0;
    file_ = platform::WritableFile::createScratchFile(finalPath, temporaryPath_, error);
    if (!file_.isOpen()) {
        throw StagedOutputError("cannot create \"" + temporaryPath_ +
                                "\": " + platform::errorText(error));
    }
    // The callback holds this, so the object must stay at its address; the deleted copy operations
    // see to that.
    cleanup_ = platform::TerminationCleanup(
        [this] { file_.removeFrom(temporaryPath_); });
}

StagedOutputFile::~StagedOutputFile() {
    if (!published_) {
        platform::runUninterrupted([this] {
            // A publish that failed at the rename has already closed the file.
            if (file_.isOpen()) {
                file_.close();
            }
            platform::deleteFile(temporaryPath_);
            cleanup_.withdraw();
        });
    }
}

void StagedOutputFile::publish(bool replace) {
    int closeError = 0;
    int moveError = 0;
    // The close and the move are one step that an interrupt waits for.
    const bool ran = platform::runUninterrupted([&] {
        closeError = file_.close();
        // Without a good close the data may be incomplete, so the final path is left untouched.
        if (closeError != 0) {
            return;
        }
        moveError = replace ? platform::renameOver(temporaryPath_, finalPath_)
                            : platform::renameNoReplace(temporaryPath_, finalPath_);
        if (moveError == 0) {
            published_ = true;
            cleanup_.withdraw();
        }
    });
    // Must be tested first: when the step did not run, both error values are still 0 and would
    // pass for success.
    if (!ran) {
        throw StagedOutputError("interrupted before \"" + finalPath_ + "\" was written");
    }
    if (closeError != 0) {
        throw StagedOutputError("cannot write \"" + temporaryPath_ +
                                "\": " + platform::errorText(closeError));
    }
    if (moveError == platform::AlreadyExists) {
        throw StagedOutputError("\"" + finalPath_ + "\" already exists; use --force to replace it");
    }
    if (moveError != 0) {
        throw StagedOutputError("cannot write \"" + finalPath_ +
                                "\": " + platform::errorText(moveError));
    }
}

} // namespace veltrane::cli
