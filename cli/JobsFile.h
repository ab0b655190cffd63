// The jobs file of `batch`: one conversion per line,
//   OUT.XA TRACK0 [TRACK1] --game driv3r|dpl [--compress] ...
// with the words split the way the platform's own shell writes paths, and '#'
// starting a comment.
#pragma once

#include "cli/ConversionJob.h"

#include <istream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace veltrane::cli {

class JobLineError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How the words of a line are quoted.
//  - Posix: "..." keeps blanks and takes \" and \\ as one character each;
//    '...' keeps everything up to the next '; outside quotes a backslash
//    takes the next character as it is.
//  - Windows: a backslash is a path separator and nothing else; "..." keeps
//    blanks; a single quote is an ordinary character (names hold them, and
//    Windows paths cannot hold a double quote).
// On both, blanks separate words, quoted parts join the unquoted parts next
// to them into one word, and a word that begins with # begins a comment that
// runs to the end of the line.
enum class JobsFileSyntax { Posix, Windows };
#ifdef _WIN32
inline constexpr JobsFileSyntax NativeJobsFileSyntax = JobsFileSyntax::Windows;
#else
inline constexpr JobsFileSyntax NativeJobsFileSyntax = JobsFileSyntax::Posix;
#endif

// Splits one line into words. Throws JobLineError on an unterminated quote,
// and (Posix) on a backslash that ends the line.
std::vector<std::string> splitJobWords(const std::string& line,
                                       JobsFileSyntax syntax = NativeJobsFileSyntax);

struct JobsFileJob {
    int lineNumber = 0;
    ConversionJob job;
};

struct JobsFileContent {
    std::vector<JobsFileJob> jobs;
    // "LINE: reason" for every line that cannot be parsed (a NUL byte
    // included), and for outputs that two jobs would write, or that one job
    // writes and another reads.
    std::vector<std::string> errors;
    // Set, with no jobs and no line errors, when the file is not UTF-8 text at
    // all (UTF-16, a legacy code page): how it seems to be saved and what to
    // do, to follow the file's name ("seems to be saved as ...; save it as
    // UTF-8").
    std::optional<std::string> encodingError;
};

// Parses every line; a UTF-8 byte-order mark at the start is skipped, and
// lines may end in CR LF. Relative paths are taken relative to baseFolder (the
// jobs file's folder), so that a jobs file works from any current folder.
// Each path is looked up once, so that a file of any length is checked in
// time proportional to it.
JobsFileContent parseJobsFile(std::istream& in, const std::string& baseFolder,
                              JobsFileSyntax syntax = NativeJobsFileSyntax);

} // namespace veltrane::cli
