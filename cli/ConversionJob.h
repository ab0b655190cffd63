// One conversion as the command line describes it, and how it is run: shared
// by `convert` and by the lines of a jobs file for `batch`.
#pragma once

#include "engine/ConversionOptions.h"
#include "engine/ConversionRun.h"
#include "engine/Types.h"
#include <CLI/CLI.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace veltrane::cli {

// The engine's request, and what becomes of the file that it replaces.
struct ConversionJob {
    ConversionRequest request;
    // Keep a file that the conversion replaces as "NAME.bak" (unless one is there).
    bool keepPreviousFile = true;
};

// Refuses an empty path while the command line is parsed: "" names no file,
// and would otherwise fail only once the work is done.
extern const CLI::Validator NonEmptyPath;

// The options of a conversion, declared the same way on `convert` and on the
// parser of a jobs line: TRACK0 [TRACK1], --game and the switches.
class ConversionJobOptions {
public:
    void declare(CLI::App& app);
    // The job that the parsed options describe, writing to xaPath.
    ConversionJob job(const std::string& xaPath) const;

private:
    std::string track0Path_;
    std::string track1Path_;
    std::string gameName_;
    bool compress_ = false;
    bool resample_ = false;
    bool adapt_ = false;
    bool noBackup_ = false;
};

// Why the job must not run when its XA file is one of its own tracks (see
// trackNamedByOutput): names the track; empty when the job is fine.
std::optional<std::string> outputReplacesInput(const ConversionJob& job);
// The reason above for track index (0 or 1).
std::string trackReplacedByOutput(const ConversionJob& job, int index);

// Where a run's lines go: the engine's log lines and the front end's own
// report of a failed close, one text per call ("\r\n" may split a text into
// two lines).
using JobReport = std::function<void(const std::string& text)>;

// Runs one conversion on the calling thread, its log captured by report and
// its progress (when given) reported to progress. The modules must be loaded.
// The result is an ExitStatus: 0 only when the XA file was written completely.
// An interrupt that ends the program during the run tells interruptReport
// (when given), on the interrupt's own thread, what became of the previous
// file.
int runConversionJob(const ConversionJob& job, const JobReport& report,
                     const ConversionProgress& progress = {},
                     const JobReport& interruptReport = {});

// A log text as lines for a terminal or a file: "\r\n" becomes "\n".
std::string printableLogText(const std::string& text);

} // namespace veltrane::cli
