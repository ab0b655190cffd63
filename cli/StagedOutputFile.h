// An output file written under a temporary name beside its final path and put
// in place only once it is complete, so that a failed write never leaves a
// half file under the name the user asked for.
#pragma once

#include <stdexcept>
#include <string>

namespace veltrane::cli {

class StagedOutputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class StagedOutputFile {
public:
    // Creates the temporary file in finalPath's folder. Throws
    // StagedOutputError when the folder takes no new file.
    explicit StagedOutputFile(const std::string& finalPath);
    // Removes the temporary file unless it was published.
    ~StagedOutputFile();
    StagedOutputFile(const StagedOutputFile&) = delete;
    StagedOutputFile& operator=(const StagedOutputFile&) = delete;

    const std::string& temporaryPath() const { return temporaryPath_; }
    // Moves the complete file to its final path. Without replace, a file that
    // already stands there is kept and StagedOutputError is thrown.
    void publish(bool replace);

private:
    std::string finalPath_;
    std::string temporaryPath_;
    bool published_ = false;
};

} // namespace veltrane::cli
