#include "StagedOutputFile.h"

#include <FileSystem.h>

namespace veltrane::cli {

StagedOutputFile::StagedOutputFile(const std::string& finalPath)
    : finalPath_(finalPath), temporaryPath_(platform::scratchPathBeside(finalPath)) {
    int error = 0;
    file_ = platform::WritableFile::holdScratchFile(temporaryPath_, error);
    if (!file_.isOpen()) {
        throw StagedOutputError("cannot create \"" + temporaryPath_ +
                                "\": " + platform::errorText(error));
    }
}

StagedOutputFile::~StagedOutputFile() {
    if (!published_) {
        if (file_.isOpen()) {
            file_.close();
        }
        platform::deleteFile(temporaryPath_);
    }
}

void StagedOutputFile::publish(bool replace) {
    if (const int error = file_.close()) {
        throw StagedOutputError("cannot write \"" + temporaryPath_ +
                                "\": " + platform::errorText(error));
    }
    const int error = replace ? platform::renameOver(temporaryPath_, finalPath_)
                              : platform::renameNoReplace(temporaryPath_, finalPath_);
    if (error == platform::AlreadyExists) {
        throw StagedOutputError("\"" + finalPath_ + "\" already exists; use --force to replace it");
    }
    if (error != 0) {
        throw StagedOutputError("cannot write \"" + finalPath_ + "\": " + platform::errorText(error));
    }
    published_ = true;
}

} // namespace veltrane::cli
