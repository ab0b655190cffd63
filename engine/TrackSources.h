// The track stages of a conversion run: open, check, load.
#pragma once

#include "Types.h"

#include <string>

namespace veltrane {

// Opens Track0Path, and Track1Path when it is not empty, as decoder sources.
// False: the failure is logged, naming the track's display name (its path
// when that is empty), and no source is left open.
bool OpenTrackSources(const std::string& Track0Path, const std::string& Track1Path, TTrack& Track0,
                      TTrack& Track1, const std::string& Track0DisplayName = {},
                      const std::string& Track1DisplayName = {});

// Reads each present track's format and length, logs them, and enforces the
// input rules (16-bit samples, 2 channels, one sample rate, a byte length that
// fits the format). False: logged, both sources released.
bool CheckTrackFormats(TTrack& Track0, TTrack& Track1);

// Decodes each present track whole into its buffer. False only when a buffer
// cannot be allocated: logged, buffers emptied and both sources released.
bool LoadTrackSamples(TTrack& Track0, TTrack& Track1, TBuffer& Buffer0, TBuffer& Buffer1);

// Reads a present track's format and length into its fields and logs its
// format line, as CheckTrackFormats does before it tests the rules.
void ReadTrackFormat(TTrack& track, int trackIndex);

// Releases track 1 when it is present, then track 0.
void ReleaseTracks(TTrack& Track0, TTrack& Track1);

} // namespace veltrane
