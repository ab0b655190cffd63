#include "OutputFile.h"

namespace veltrane {

DiskOutputFile::~DiskOutputFile() {
    if (isOpen()) {
        discard();
    }
}

std::string DiskOutputFile::scratchPathFor(const std::string& target) {
    return platform::scratchPathBeside(target);
}

bool DiskOutputFile::open(const std::string& path) {
    if (isOpen()) {
        discard();
    }
    targetPath_ = platform::resolvedPath(path);
    if (platform::WritableFile::checkWritable(targetPath_) != 0) {
        return false;
    }
    int error = 0;
    scratchPath_ = scratchPathFor(targetPath_);
    file_ = platform::WritableFile::holdScratchFile(scratchPath_, error);
    if (isOpen()) {
        return true;
    }
    // Another run writing this very file is refused rather than raced.
    if (error == platform::FileInUse) {
        return false;
    }
    scratchPath_.clear();
    file_ = platform::WritableFile::openTruncated(targetPath_, error);
    return isOpen();
}

bool DiskOutputFile::seekTo(std::int64_t offset) { return file_.seekTo(offset); }

std::size_t DiskOutputFile::write(const std::uint8_t* bytes, std::size_t byteLength) {
    return file_.write(bytes, byteLength);
}

int DiskOutputFile::close() {
    if (!isOpen()) {
        return file_.close();
    }
    int error = file_.flush();
    const int closeError = file_.close();
    if (error == 0) {
        error = closeError;
    }
    if (scratchPath_.empty()) {
        return error;
    }
    if (error == 0) {
        error = platform::replaceFileContent(scratchPath_, targetPath_);
    }
    if (error != 0) {
        platform::deleteFile(scratchPath_);
    }
    return error;
}

void DiskOutputFile::discard() {
    if (!isOpen()) {
        return;
    }
    file_.close();
    if (!scratchPath_.empty()) {
        platform::deleteFile(scratchPath_);
    }
}

bool OpenOutputFile(OutputFile& file, const std::string& path) {
    return file.open(path);
}

} // namespace veltrane
