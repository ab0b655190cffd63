// What stands between an XA file that reads well and its WAV files: a WAV
// header must hold the rate, and the compressor module must decode the
// blocks. `info` flags both, so that it never calls a file fine that
// `extract` then refuses.
#pragma once

#include "cli/Command.h"
#include "xa/XAInspection.h"

#include <cstdint>
#include <optional>
#include <string>

namespace veltrane::cli {

// Why a stereo 16-bit WAV file cannot carry this rate, if it cannot: its
// header counts bytes a second in 32 bits.
std::optional<std::string> wavRateProblem(std::int32_t sampleRate);

// Why extract cannot decode the file's compressed tracks, if it cannot: the
// compressor module is missing or refuses the header's block size. Loads the
// module for the question and frees it again; nothing is written to context.
std::optional<std::string> decodingProblem(const CommandContext& context,
                                           const xa::XAInspection& inspection);

} // namespace veltrane::cli
