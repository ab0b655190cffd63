// The track stages of a run with options: tracks that the rules refuse made
// fit (mono, 8-bit, a second rate), and loading with progress.
#pragma once

#include "engine/ConversionOptions.h"
#include "engine/Types.h"

namespace veltrane {

// The format check of a run that adapts tracks. Logs each present track's
// format line exactly as CheckTrackFormats does, then accepts 1 or 2 channels,
// 8- or 16-bit samples, and a track 1 at a rate other than track 0's. False:
// logged, both sources released.
bool CheckTrackFormatsForAdaptation(TTrack& Track0, TTrack& Track1);

// LoadTrackSamples for a run with options. With a progress function each
// track is decoded in pieces and reported; with AdaptTracks each track is
// turned into 16-bit stereo and track 1 resampled to track 0's rate, each fix
// logged, and the tracks' fields describe the result. Without either it does
// exactly what LoadTrackSamples does. False: logged, buffers emptied, both
// sources released.
bool LoadTrackSamples(TTrack& Track0, TTrack& Track1, TBuffer& Buffer0, TBuffer& Buffer1,
                      const ConversionOptions& Options);

} // namespace veltrane
