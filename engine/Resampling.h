// Sample-rate conversion of a loaded track, with libsoxr at high quality.
#pragma once

#include "engine/RunState.h"

#include <cstdint>

namespace veltrane {

// Frames that frameCount frames at inputRate become at outputRate.
std::int64_t ResampledFrameCount(std::int64_t frameCount, std::int32_t inputRate,
                                 std::int32_t outputRate);

// Replaces buffer's interleaved 16-bit frames of channelCount channels at
// inputRate with the same audio at outputRate: pitch and tempo are kept, the
// duration stays the same. False when the memory is not there or the
// resampler fails; buffer is then unchanged.
bool ResampleTrackBuffer(TBuffer& buffer, int channelCount, std::int32_t inputRate,
                         std::int32_t outputRate);

// The compression stage's alternative to relabelling: every present track,
// at track 0's rate, is resampled to fittedRate, a multiple of the
// compressor's blockSampleCount; each track's resampling is logged. The
// tracks' rate fields are left to the stage. False: logged.
bool ResampleTracksToFittedRate(RunState& Run, std::int32_t blockSampleCount,
                                std::int32_t fittedRate);

} // namespace veltrane
