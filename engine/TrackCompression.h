// The compression stage of a conversion run.
#pragma once

#include "engine/ConversionOptions.h"
#include "engine/RunState.h"

#include <cstdint>
#include <locale>
#include <string>

namespace veltrane {

// Compresses every present track's loaded samples in place with one
// compressor manager, fits track 0's SampleRate to the compressor's block
// grid and sets the run's StreamRate. With ResampleToFittedRate a rate that
// moves is reached by resampling the tracks (logged) instead of the
// distortion warning; with a progress function each track is compressed a
// piece at a time and reported (the same bytes). False: logged, the run
// released, no manager left open, track 0's SampleRate and StreamRate
// untouched. Refused: a manager that cannot be created, a compressor
// answering a block of no samples or a compressed size that does not fit,
// a track shorter than one block, a rate that fits to 0 Hz or beyond what
// the header can carry, a compressed buffer that cannot be allocated.
bool CompressTracks(RunState& Run, const ConversionOptions& Options = {});

// How a sample rate lands on the compressor's block grid.
enum class BlockGridFit {
    Fitted,          // SampleRate and StreamRate hold the rate to write
    BelowLowestRate, // the rate rounds to no block a second: no playable file
    BeyondHeader,    // the fitted rate or its stream rate does not fit the XA header
};
struct BlockGridRate {
    BlockGridFit Fit = BlockGridFit::Fitted;
    std::int32_t SampleRate = 0; // Hz, a whole multiple of the block's samples
    std::int32_t StreamRate = 0; // the header's: 8192 for each block a second
};

// The games play whole compressed blocks a second, so a compressed track's
// rate moves to the nearest multiple of blockSampleCount (S, the 16-bit
// samples of all channels that one block holds, more than 0), an exact half
// going to the even neighbour. Pure arithmetic, whatever the floating-point
// rounding mode in effect.
BlockGridRate FitRateToBlockGrid(std::int32_t sampleRate, std::int32_t blockSampleCount);

// The rate that ResampleToFittedRate resamples a track at sampleRate to, as
// CompressTracks will find it with the compressor module; sampleRate when
// the module cannot tell (CompressTracks then reports why). For sizing the
// buffers before the compression stage.
std::int32_t FittedResamplingRate(std::int32_t sampleRate);

// The distortion figure of the rate warning: fixed-point with exactly two
// decimals and the decimal separator of locale, never grouped ("-0.23").
std::string FormatDistortion(double percent, const std::locale& locale);

// The user's locale from the environment; the classic locale when the
// environment names one that does not exist. The global locale is not changed.
std::locale UserLocale();

} // namespace veltrane
