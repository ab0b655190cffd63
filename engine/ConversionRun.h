// The conversion run: one or two input files in, one XA file out.
#pragma once

#include "engine/ConversionOptions.h"
#include "engine/OutputFile.h"
#include "engine/Types.h"
#include "format/XAHeader.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

namespace veltrane {

// How a run ended, for front ends that must not parse the log.
enum class ConversionOutcome {
    Written,     // the file was written completely
    NotWritten,  // a stage failed or the file could not be created; logged
    WriteFailed, // a write or positioning failed; the previous file at the path stays
                 // (a file that could only be written in place stays as far as written)
};

// The one failure that leaves a run as an error: the XA file could not be
// flushed, closed and put in place. what() is the system's I/O error text ("Disk full", or
// "I/O error %d" with the code where there is no text of its own).
class XAIOError : public std::runtime_error {
public:
    XAIOError(std::error_code error, const std::string& text)
        : std::runtime_error(text), code_(error) {}
    std::error_code code() const { return code_; }

private:
    std::error_code code_;
};

// What one run is asked to do: the tracks to convert into the XA file at
// XAPath, and how.
struct ConversionRequest {
    std::string XAPath;
    std::string Track0Path;
    std::string Track1Path; // empty for a file with one track
    bool Compress = false;
    TGame Game = gmDriv3r;
    // What a front end asks beyond the window; the defaults are the window's run.
    ConversionOptions Options;
};

// The run: converts the request's tracks into its XA file, writing through
// file (a file on disk, or whatever a front end or a test puts there), and
// logs every step through LogLine. Throws XAIOError on a failed close.
ConversionOutcome ConvertToXAWithOutcome(const ConversionRequest& request, OutputFile& file);

// Converts Track0Path (and Track1Path when not empty) into the XA file at
// XAPath, logging every step through LogLine: the run above with the
// window's options, onto a DiskOutputFile. Throws XAIOError on a failed close.
void ConvertToXA(const std::string& XAPath, const std::string& Track0Path,
                 const std::string& Track1Path, bool Compress, TGame Game);

// The line that follows "Error: Cannot write to "%s"." to say why, in plain
// words, for the error that OutputFile::openError gave; empty for none.
std::string CannotWriteReasonText(std::error_code error);

// The text of the error of a failed write or close, as XAIOError carries it,
// the same on every system: "Disk full" when the disk or the user's quota is
// full, otherwise "I/O error N" with the system's code.
std::string XAIOErrorText(std::error_code error);

} // namespace veltrane
