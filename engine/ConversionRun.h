// The conversion run: one or two input files in, one XA file out.
#pragma once

#include "Types.h"

#include <stdexcept>
#include <string>

namespace veltrane {

// How a run ended, for front ends that must not parse the log.
enum class ConversionOutcome {
    Written,     // the file was written completely
    NotWritten,  // a stage failed or the file could not be created; logged
    WriteFailed, // a write or positioning failed; the file stays as far as written
};

// The one failure that leaves a run as an error: the XA file could not be
// closed. what() is the system's I/O error text ("Disk full", or
// "I/O error %d" with the code where there is no text of its own).
class XAIOError : public std::runtime_error {
public:
    XAIOError(int errorCode, const std::string& text) : std::runtime_error(text), code_(errorCode) {}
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

} // namespace veltrane
