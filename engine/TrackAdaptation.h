// Tracks that the input rules refuse, made fit when a run adapts them: a mono
// track is duplicated to two channels, 8-bit samples are widened to 16 bits,
// and a track 1 at another rate is resampled to track 0's rate.
#pragma once

#include "engine/RunState.h"

#include <cstdint>

namespace veltrane {

// The format check of a run that adapts its tracks, once the format lines
// are logged: each present track must have 1 or 2 channels, 8- or 16-bit
// samples, and a length that fits once adapted to track 0's rate. False:
// the first refusal is logged.
bool CheckTracksForAdaptation(const RunState& Run);

// Turns a decoded track (in its decoder's format) into 16-bit stereo at
// targetRate, logging each fix; its fields then describe the result. False
// (logged) when the memory is not there or the resampler fails.
bool AdaptTrack(RunTrack& track, int trackIndex, std::int32_t targetRate);

} // namespace veltrane
