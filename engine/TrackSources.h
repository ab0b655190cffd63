// The track stages of a conversion run: open, check, load.
#pragma once

#include "engine/Types.h"

#include <cstdint>
#include <functional>
#include <optional>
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

// The length rule of the track stages, tested before a buffer is sized so
// that no read can overrun it: a track that reports a negative length is
// refused, then one whose bytes, as byteLengthOf reckons them, would not fit
// a signed 32-bit length (the XA header's and the decoder's). byteLengthOf
// is asked only for a length that is not negative, and may refuse the track
// itself (logged) by giving none. False: logged.
bool CheckTrackLength(const TTrack& track, int trackIndex,
                      const std::function<std::optional<std::int64_t>()>& byteLengthOf);

// Releases track 1 when it is present, then track 0.
void ReleaseTracks(TTrack& Track0, TTrack& Track1);

// Gives back what a run holds in the one order that every path of the run
// keeps: both buffers, then track 1, then track 0. It does so when it goes
// out of scope, by a failure's early return or an exception, unless the
// scope kept what it holds (keep); so no way out can forget a release or
// change its order. Releasing twice is harmless: an empty buffer or source
// stays empty.
class RunRelease {
public:
    RunRelease(TTrack& Track0, TTrack& Track1, TBuffer& Buffer0, TBuffer& Buffer1)
        : track0_(Track0), track1_(Track1), buffer0_(Buffer0), buffer1_(Buffer1) {}
    ~RunRelease() {
        if (armed_) {
            releaseNow();
        }
    }
    RunRelease(const RunRelease&) = delete;
    RunRelease& operator=(const RunRelease&) = delete;

    // Releases at once, where the order against other steps matters.
    void releaseNow();
    // The scope succeeded: what the run holds stays held.
    void keep() { armed_ = false; }

private:
    TTrack& track0_;
    TTrack& track1_;
    TBuffer& buffer0_;
    TBuffer& buffer1_;
    bool armed_ = true;
};

} // namespace veltrane
