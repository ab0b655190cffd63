#include "StagedOutputFile.h"

#include <FileSystem.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace veltrane::cli {

StagedOutputFile::StagedOutputFile(const std::string& finalPath) : finalPath_(finalPath) {
    const std::filesystem::path target(finalPath);
    const std::string folder = target.has_parent_path() ? target.parent_path().string() : ".";
    const auto created =
        platform::createUniqueFile(folder, "." + target.filename().string() + ".", ".part");
    if (!created) {
        throw StagedOutputError("cannot create a file in \"" + folder +
                                "\": " + std::strerror(errno));
    }
    temporaryPath_ = *created;
}

StagedOutputFile::~StagedOutputFile() {
    if (!published_) {
        ::unlink(temporaryPath_.c_str());
    }
}

void StagedOutputFile::publish(bool replace) {
    if (replace) {
        if (std::rename(temporaryPath_.c_str(), finalPath_.c_str()) != 0) {
            throw StagedOutputError("cannot write \"" + finalPath_ + "\": " + std::strerror(errno));
        }
        published_ = true;
        return;
    }
    // A hard link fails when the name is taken, so nothing that appeared
    // there meanwhile is overwritten.
    if (::link(temporaryPath_.c_str(), finalPath_.c_str()) != 0) {
        const int error = errno;
        if (error == EEXIST) {
            throw StagedOutputError("\"" + finalPath_ +
                                    "\" already exists; use --force to replace it");
        }
        throw StagedOutputError("cannot write \"" + finalPath_ + "\": " + std::strerror(error));
    }
    ::unlink(temporaryPath_.c_str());
    published_ = true;
}

} // namespace veltrane::cli
