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
// flushed, closed and put in place. what() is its text for an error box
// (XAIOErrorText).
class XAIOError : public std::runtime_error {
public:
    XAIOError(std::error_code error, const std::string& text, bool moveFailed = false,
              std::string fullPath = {}, std::string previousFileLine = {})
        : std::runtime_error(text), code_(error), moveFailed_(moveFailed),
          fullPath_(std::move(fullPath)), previousFileLine_(std::move(previousFileLine)) {}
    std::error_code code() const { return code_; }
    // True when the file was complete and only putting it in place failed.
    bool moveFailed() const { return moveFailed_; }
    // The file that was to be written, absolute; empty when not known.
    const std::string& fullPath() const { return fullPath_; }
    // The line that tells what stands at the path now (see previousFileLine
    // in TargetAccount.h), for the log after the error; empty when not known.
    const std::string& previousFileLine() const { return previousFileLine_; }

private:
    std::error_code code_;
    bool moveFailed_;
    std::string fullPath_;
    std::string previousFileLine_;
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
// fullPath (absolute, links followed) is named when it differs from XAPath,
// so that the user learns where the file was to go.
std::string CannotWriteReasonText(std::error_code error, const std::string& XAPath = {},
                                  const std::string& fullPath = {});

// The text of the error of a failed close, as XAIOError carries it for an
// error box, the same on every system: "Disk full" when closing the file
// found the disk or the user's quota full, otherwise what failed (closing
// the file, or moving it into place), where, and why in words.
std::string XAIOErrorText(std::error_code error, bool moveFailed = false,
                          const std::string& fullPath = {});

// The log line for a failed close, for front ends that report it themselves:
// "Error: Closing "…" failed: The disk is full.", or "Error: Moving the new
// file to "…" failed: …" when only the move failed.
std::string XAIOErrorLine(const XAIOError& error);

} // namespace veltrane
