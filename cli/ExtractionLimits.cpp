/*
 * Finds out in advance whether extraction would fail on a file that inspection accepts, first for
 * the sample rate, then for the decoder. Both checks return the reason as text, or nullopt when
 * they have no objection. The decoder check is a trial run that loads the module, builds a decoder
 * and discards both.
 */
#include "cli/ExtractionLimits.h"

#include "cli/ModuleSession.h"
#include "engine/IMAHeader.h"
#include "xa/ImaBlockDecoder.h"

#include <limits>
#include <sstream>

namespace veltrane::cli {

std::optional<std::string> wavRateProblem(std::int32_t sampleRate) {
    constexpr std::int64_t frameByteLength = xa::XAPcmFrameByteLength;
    constexpr std::int64_t maxByteRate = std::numeric_limits<std::uint32_t>::max();
    // The rate is widened before multiplying, since the product can exceed 32 bits. At four bytes
    // a frame 1073741823 Hz still fits and 1073741824 Hz does not.
    if (std::int64_t{sampleRate} * frameByteLength <= maxByteRate) {
        return std::nullopt;
    }
    return "a WAV file cannot carry " + std::to_string(sampleRate) +
           " Hz: its header counts bytes a second in 32 bits, so stereo 16-bit audio stops at " +
           std::to_string(maxByteRate / frameByteLength) + " Hz";
}

std::optional<std::string> decodingProblem(const CommandContext& context,
                                           const xa::XAInspection& inspection) {
    // nullopt here means that the question does not arise, not that the tracks were found
    // decodable.
    if (inspection.format != xa::XATrackFormat::ImaAdpcm || !inspection.header ||
        !inspection.onlyTruncated()) {
        return std::nullopt;
    }
    // Takes whatever the loader prints, so that the caller gets one reason instead.
    std::ostringstream quiet;
    CommandContext quietContext{.out = quiet,
                                .err = quiet,
                                .errIsTerminal = false,
                                .programFolder = context.programFolder,
                                .errTakesEscapeCodes = false};
    // Declared before the decoder, so that the module outlives it.
    ModuleSession modules;
    if (!modules.loadCompressor(quietContext)) {
        return std::string("extract cannot decode the tracks: the compressor module \"") +
               IMAManagerModuleName + "\" cannot be loaded";
    }
    try {
        xa::ImaBlockDecoder decoder(inspection.header->BlockSize, xa::XAChannelCount);
    } catch (const xa::ImaDecoderError& error) {
        return std::string("extract cannot decode the tracks: ") + error.what();
    }
    return std::nullopt;
}

} // namespace veltrane::cli
