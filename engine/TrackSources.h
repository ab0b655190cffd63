// The track stages of a conversion run: open, check, load. Each works on the
// run's state and, when it fails, has logged why and released the run.
#pragma once

#include "engine/ConversionOptions.h"
#include "engine/RunState.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace veltrane {

// Opens Track0Path, and Track1Path when it is not empty, as the run's track
// sources. False: the failure is logged, naming the track's display name
// from Options (its path when that is empty), and no source is left open.
bool OpenTrackSources(const std::string& Track0Path, const std::string& Track1Path, RunState& Run,
                      const ConversionOptions& Options = {});

// Reads each present track's format and length, logs them, and enforces the
// input rules: 16-bit samples, 2 channels and one sample rate, or with
// AdaptTracks what adaptation can fix (1 or 2 channels, 8 or 16 bits, any
// rate); and a byte length that fits the format. False: logged, the run
// released.
bool CheckTrackFormats(RunState& Run, const ConversionOptions& Options = {});

// Decodes each present track whole into its buffer, both buffers sized
// before the first frame is decoded: in one read, or with a progress
// function in pieces with a report after each. With AdaptTracks each track
// is then made 16-bit stereo and track 1 resampled to track 0's rate (each
// fix logged; the track's fields describe the result). False: logged, the
// run released.
bool LoadTrackSamples(RunState& Run, const ConversionOptions& Options = {});

// A track's length in the form a stage gives it: its frames, their bytes,
// and the rate it is resampled to (0: its own rate).
struct TrackLength {
    std::int64_t frameCount = 0;
    std::int64_t byteLength = 0;
    std::int32_t resampledRate = 0;
};

// The length rule of the track stages, tested before a buffer is sized so
// that no read can overrun it: a track that reports a negative length is
// refused, then one whose bytes, as lengthOf reckons them, would not fit a
// signed 32-bit length (the XA header's and the decoder's); the refusal names
// the frames of that form. lengthOf is asked only for a length that is not
// negative, and may refuse the track itself (logged) by giving none.
// False: logged.
bool CheckTrackLength(const TTrack& track, int trackIndex,
                      const std::function<std::optional<TrackLength>()>& lengthOf);

} // namespace veltrane
