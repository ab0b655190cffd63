// Feeds arbitrary text to the jobs-file parser of `batch`, in both quoting
// syntaxes, and checks what it promises: every line ends up either as one
// job or as errors that name it, jobs come in the file's order, and nothing
// grows beyond what the text justifies. Relative paths point into a folder
// that does not exist, so the lookups the parser makes find nothing of ours.
#include "cli/JobsFile.h"
#include "fuzz/AllocationGuard.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

[[noreturn]] void fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "jobs file promise broken: %s: %s\n", what, detail.c_str());
    std::abort();
}

// The 1-based number of lines std::getline reads from text.
int lineCount(const std::string& text) {
    int count = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        ++count;
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return count;
}

int leadingLineNumber(const std::string& error) {
    const std::size_t colon = error.find(": ");
    if (colon == 0 || colon == std::string::npos || colon > 10) {
        fail("an error without its line number", error);
    }
    for (std::size_t i = 0; i < colon; ++i) {
        if (error[i] < '0' || error[i] > '9') {
            fail("an error without its line number", error);
        }
    }
    return std::stoi(error.substr(0, colon));
}

void check(const std::string& text, veltrane::cli::JobsFileSyntax syntax) {
    using namespace veltrane::cli;
    std::istringstream in(text);
    const JobsFileContent content = parseJobsFile(in, "/nonexistent-veltrane-fuzz/jobs", syntax);
    const int lines = lineCount(text);
    int previous = 0;
    for (const JobsFileJob& entry : content.jobs) {
        if (entry.lineNumber <= previous || entry.lineNumber > lines) {
            fail("a job out of order or beyond the last line", std::to_string(entry.lineNumber));
        }
        previous = entry.lineNumber;
        if (entry.job.request.Track0Path.empty()) {
            fail("a job without its first track", std::to_string(entry.lineNumber));
        }
    }
    for (const std::string& error : content.errors) {
        const int line = leadingLineNumber(error);
        if (line < 1 || line > lines) {
            fail("an error about a line the file does not have", error);
        }
    }
    // Each line gives a job, a parse error, or nothing (blank, comment); the
    // checks between jobs add at most three errors a job.
    if (content.jobs.size() + content.errors.size() > 4 * static_cast<std::size_t>(lines)) {
        fail("more results than lines", std::to_string(lines));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The parser's texts and jobs grow with the file, never beyond a few
    // copies of it.
    const veltrane::fuzz::AllocationGuard guard(16 * size + 64 * 1024);
    const std::string text(reinterpret_cast<const char*>(data), size);
    check(text, veltrane::cli::JobsFileSyntax::Posix);
    check(text, veltrane::cli::JobsFileSyntax::Windows);
    return 0;
}
