// Sample-rate conversion of a loaded track, with libsoxr at high quality.
#pragma once

#include "engine/RunState.h"

#include <cstdint>

namespace veltrane {

// Frames that frameCount frames at inputRate become at outputRate.
std::int64_t ResampledFrameCount(std::int64_t frameCount, std::int32_t inputRate,
                                 std::int32_t outputRate);

enum class ResampleResult {
    Done,
    OutOfMemory,    // the longer buffer or the resampler's own memory is not there
    Failed,         // bad rates, or the resampler refused
    LibraryMissing, // the resampling library cannot be loaded
};

// Replaces buffer's interleaved 16-bit frames of channelCount channels at
// inputRate with the same audio at outputRate, ResampledFrameCount frames:
// pitch and tempo are kept, the duration stays the same. The track streams
// through the resampler in pieces and the result takes the input's place,
// so a longer result costs only its extra frames where buffer's capacity
// already holds them (else the buffer grows once). No dither: the same
// input gives the same bytes on every run. Unless Done, buffer's content is
// undefined.
ResampleResult ResampleTrackBuffer(TBuffer& buffer, int channelCount, std::int32_t inputRate,
                                   std::int32_t outputRate);

// The capacity a track buffer of frameCount 16-bit stereo frames at
// inputRate needs so that resampling it to outputRate never moves it.
std::size_t ResamplingCapacity(std::int64_t frameCount, std::int32_t inputRate,
                               std::int32_t outputRate);

// The compression stage's alternative to relabelling: every present track,
// at track 0's rate, is resampled to fittedRate, a multiple of the
// compressor's blockSampleCount; each track's resampling is logged. The
// tracks' rate fields are left to the stage. False: logged.
bool ResampleTracksToFittedRate(RunState& Run, std::int32_t blockSampleCount,
                                std::int32_t fittedRate);

// The error line for a track whose resampling ended with result.
void LogResampleFailure(int trackIndex, ResampleResult result);

} // namespace veltrane
