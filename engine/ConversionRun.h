// The conversion run: one or two input files in, one XA file out.
#pragma once

#include "ConversionOptions.h"
#include "OutputFile.h"
#include "Types.h"
#include "XAHeader.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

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
    XAIOError(int errorCode, const std::string& text)
        : std::runtime_error(text), code_(errorCode) {}
    int code() const { return code_; }

private:
    int code_;
};

// Converts Track0Path (and Track1Path when not empty) into the XA file at
// XAPath, logging every step through LogLine. Throws XAIOError on a failed close.
void ConvertToXA(const std::string& XAPath, const std::string& Track0Path,
                 const std::string& Track1Path, bool Compress, TGame Game);

// The same run, telling how it ended; it logs exactly what ConvertToXA logs.
ConversionOutcome ConvertToXAWithOutcome(const std::string& XAPath, const std::string& Track0Path,
                                         const std::string& Track1Path, bool Compress, TGame Game);

// The same run writing through the given file object instead of a file on
// disk, so that a front end or a test can choose where the bytes go.
ConversionOutcome ConvertToXAWithOutcome(const std::string& XAPath, const std::string& Track0Path,
                                         const std::string& Track1Path, bool Compress, TGame Game,
                                         OutputFile& file);

// The run with a front end's options (resampling, adaptation, progress; see
// ConversionOptions). Default options give exactly the run above.
ConversionOutcome ConvertToXAWithOutcome(const std::string& XAPath, const std::string& Track0Path,
                                         const std::string& Track1Path, bool Compress, TGame Game,
                                         const ConversionOptions& Options);
ConversionOutcome ConvertToXAWithOutcome(const std::string& XAPath, const std::string& Track0Path,
                                         const std::string& Track1Path, bool Compress, TGame Game,
                                         OutputFile& file, const ConversionOptions& Options);

// The header of an XA file for the game holding track 0 (and track 1 when
// Track1Size is set) at SampleRate. CompressedStreamRate is the compression
// stage's value and is used only when Compressed. Empty when a field would
// not fit its signed 32 bits (or would be negative), which no file can carry.
std::optional<TXAHeader> FillXAHeader(TGame Game, std::int32_t SampleRate, bool Compressed,
                                      std::int32_t CompressedStreamRate, std::int64_t Track0Size,
                                      std::optional<std::int64_t> Track1Size);

// The line that follows "Error: Cannot write to "%s"." to say why, in plain
// words, for the error code that OutputFile::openError gave; empty for 0.
std::string CannotWriteReasonText(int errorCode);

// The text of a system error code of a failed write or close (errno on
// POSIX, GetLastError() on Windows), as XAIOError carries it.
std::string XAIOErrorText(int errorCode);

} // namespace veltrane
