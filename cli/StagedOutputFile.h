// An output file written under a scratch name beside its final path and put
// in place only once it is complete, so that a failed write never leaves a
// half file under the name the user asked for.
#pragma once

#include <File.h>
#include <Termination.h>

#include <stdexcept>
#include <string>

namespace veltrane::cli {

class StagedOutputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class StagedOutputFile {
public:
    // Creates the scratch file in finalPath's folder, always a new file of
    // its own: ".NAME.part", taking over one that an earlier run, killed
    // before it could clean up, left behind, or a name with a random part when
    // anything else stands there. Throws StagedOutputError when the folder
    // takes no new file or another running program is writing the same file.
    // An interrupt removes the scratch file (see Termination.h).
    explicit StagedOutputFile(const std::string& finalPath);
    // Removes the scratch file unless it was published.
    ~StagedOutputFile();
    StagedOutputFile(const StagedOutputFile&) = delete;
    StagedOutputFile& operator=(const StagedOutputFile&) = delete;

    const std::string& temporaryPath() const { return temporaryPath_; }
    // The scratch file, open for writing.
    platform::WritableFile& file() { return file_; }
    // Closes the complete file and moves it to its final path. Without
    // replace, a file that already stands there is kept and StagedOutputError
    // is thrown.
    void publish(bool replace);

private:
    std::string finalPath_;
    std::string temporaryPath_;
    platform::WritableFile file_;
    platform::TerminationCleanup cleanup_;
    bool published_ = false;
};

} // namespace veltrane::cli
