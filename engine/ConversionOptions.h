// What a front end may ask of a conversion run beyond what the window does.
// The defaults are the window's behaviour: a run with default options writes
// the same file and logs the same lines as one without.
#pragma once

#include <functional>
#include <string>

namespace veltrane {

// The long stages of a run, for a progress display.
enum class ConversionStage {
    Decoding,
    Compressing,
};

// Called on the run's thread with the stage, the track (0 or 1) and how much
// of that track's stage is done, from 0 to 1.
using ConversionProgress =
    std::function<void(ConversionStage stage, int trackIndex, double fraction)>;

struct ConversionOptions {
    // When compression moves the sample rate onto the compressor's block grid,
    // resample the audio to the fitted rate (libsoxr, high quality) instead of
    // only relabelling it, so that pitch and tempo are kept.
    bool ResampleToFittedRate = false;
    // Accept what the track rules refuse and fix it: a mono track is
    // duplicated to two channels, 8-bit samples are widened to 16 bits, and a
    // track 1 at another rate is resampled to track 0's rate.
    bool AdaptTracks = false;
    // Empty: no progress is reported, and each track is decoded in one read
    // and compressed in one call, as the window does.
    ConversionProgress Progress;
    // What the log calls each input file where it names one; empty: its path.
    // A front end that converts a copy names the file the user picked here.
    std::string Track0DisplayName;
    std::string Track1DisplayName;
    // How the front end asks for AdaptTracks and ResampleToFittedRate, as an
    // imperative (`check "Keep pitch"`); empty for none. When set, a refusal
    // that AdaptTracks would fix gains a line that names the track and this
    // advice, and the warning of a relabelled sample rate a line with it.
    std::string FixAdvice;
    // Asked on the run's thread before each piece of decoding or compression,
    // between the stages and before each write: once it answers true, the
    // run ends there without a line of its own, writes nothing, and its
    // scratch file is discarded, so that the previous file stays as it was.
    // Empty: the run is never stopped.
    std::function<bool()> StopRequested;
};

// Whether the front end asked the run to stop (see StopRequested).
inline bool StopWasRequested(const ConversionOptions& options) {
    return options.StopRequested && options.StopRequested();
}

} // namespace veltrane
