// The compression stage of a conversion run.
#pragma once

#include "ConversionOptions.h"
#include "Types.h"

#include <cstdint>
#include <locale>
#include <string>

namespace veltrane {

// Compresses both tracks' loaded samples in place with one compressor
// manager, fits Track0.SampleRate to the compressor's block grid and sets
// StreamRate. False: logged, both buffers emptied, both sources released, no
// manager left open, Track0.SampleRate and StreamRate untouched. Refused: a
// manager that cannot be created, a compressor answering a block of no
// samples or a negative compressed size, a rate that fits to 0 Hz or beyond
// what the header can carry, a compressed buffer that cannot be allocated.
bool CompressTracks(TTrack& Track0, TTrack& Track1, TBuffer& Buffer0, TBuffer& Buffer1,
                    std::int32_t& StreamRate);

// The same stage for a run with options: with ResampleToFittedRate a rate
// that moves is reached by resampling both tracks (logged) instead of the
// distortion warning; with a progress function each track is compressed a
// piece at a time and reported. Default options: exactly the stage above.
bool CompressTracks(TTrack& Track0, TTrack& Track1, TBuffer& Buffer0, TBuffer& Buffer1,
                    std::int32_t& StreamRate, const ConversionOptions& Options);

// The distortion figure of the rate warning: fixed-point with exactly two
// decimals and the decimal separator of locale, never grouped ("-0.23").
std::string FormatDistortion(double percent, const std::locale& locale);

// The user's locale from the environment; the classic locale when the
// environment names one that does not exist. The global locale is not changed.
std::locale UserLocale();

} // namespace veltrane
