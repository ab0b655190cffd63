// The jobs file of `batch`: one conversion per line,
//   OUT.XA TRACK0 [TRACK1] --game driv3r|dpl [--compress] ...
// with the words split as a shell would split them (quotes, backslashes) and
// '#' starting a comment.
#pragma once

#include "ConversionJob.h"

#include <istream>
#include <stdexcept>
#include <string>
#include <vector>

namespace veltrane::cli {

class JobLineError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Splits one line into words: blanks separate words; "..." keeps blanks and
// takes \" and \\ as one character each; '...' keeps everything up to the next
// '; outside quotes a backslash takes the next character as it is; a word
// that begins with # begins a comment that runs to the end of the line.
// Throws JobLineError on an unterminated quote.
std::vector<std::string> splitJobWords(const std::string& line);

struct JobsFileJob {
    int lineNumber = 0;
    ConversionJob job;
};

struct JobsFileContent {
    std::vector<JobsFileJob> jobs;
    // "LINE: reason" for every line that cannot be parsed, and for outputs
    // that two jobs would write, or that one job writes and another reads.
    std::vector<std::string> errors;
};

// Parses every line. Relative paths are taken relative to baseFolder (the
// jobs file's folder), so that a jobs file works from any current folder.
JobsFileContent parseJobsFile(std::istream& in, const std::string& baseFolder);

} // namespace veltrane::cli
