#include "engine/TrackSources.h"

#include "engine/Audiere.h"
#include "engine/Log.h"
#include "engine/Resampling.h"
#include "engine/TrackAdaptation.h"
#include "engine/TrackBuffer.h"
#include "engine/TrackCompression.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace veltrane {

namespace {

// Byte lengths are signed 32-bit values in the XA header and in the decoder's
// interface, so a track must fit there.
constexpr std::int64_t maxTrackByteLength = 2147483647;

// Frames decoded between two progress reports.
constexpr std::int32_t framesPerPiece = 64 * 1024;

std::string trackLabel(int trackIndex) {
    return "Track #" + std::to_string(trackIndex);
}

// Bytes of one frame as the decoder delivers it. The rules have made that 2
// bytes a sample unless the run adapts the track, which takes the decoder's
// own sample size; only then is the buffer sized from it.
std::int64_t decodedFrameByteLength(const TTrack& track, const ConversionOptions& Options) {
    const int sampleByteLength = Options.AdaptTracks ? AdrGetSampleSize(track.SampleFormat) : 2;
    return static_cast<std::int64_t>(track.Channels) * sampleByteLength;
}

// Opens path as a source and takes our one reference; false when the
// decoder could not open it (logged under displayName, or path).
bool openTrackSource(const std::string& path, const std::string& displayName, TTrack& track) {
    track.Source.reset(AdrOpenSampleSource(path.c_str(), audiere::FF_AUTODETECT));
    if (!track.Source) {
        LogLine("Error: Could not read \"" + (displayName.empty() ? path : displayName) + "\".");
        return false;
    }
    track.Source.ref();
    return true;
}

void readTrackFormat(TTrack& track, int trackIndex) {
    int channels = 0;
    int sampleRate = 0;
    audiere::SampleFormat sampleFormat = audiere::SF_U8;
    track.Source->getFormat(channels, sampleRate, sampleFormat);
    track.Channels = channels;
    track.SampleRate = sampleRate;
    // The decoder may report a code this interface has no enumerator for; it
    // is kept as the number it is, never read back as the enumeration.
    static_assert(sizeof sampleFormat == sizeof track.SampleFormat);
    std::memcpy(&track.SampleFormat, &sampleFormat, sizeof track.SampleFormat);
    track.FrameCount = track.Source->getLength();
    LogLine(trackLabel(trackIndex) + ": " + std::to_string(track.Channels) + " channel(s), " +
            std::to_string(track.SampleRate) + " Hz, " +
            std::to_string(AdrGetSampleSize(track.SampleFormat) * 8) + " bits per sample");
}

// The 16-bit rule tests the sample size the decoder reports for the format,
// not the format code itself.
bool isSixteenBitStereo(const TTrack& track) {
    return AdrGetSampleSize(track.SampleFormat) == 2 && track.Channels == 2;
}

// The track as a fix advice names it: its label, and the file the user
// picked when the front end gave its name.
std::string namedTrack(int trackIndex, const ConversionOptions& Options) {
    const std::string& name =
        trackIndex == 0 ? Options.Track0DisplayName : Options.Track1DisplayName;
    return trackLabel(trackIndex) + (name.empty() ? std::string() : " (\"" + name + "\")");
}

// The window's rules: only the first rule that fails is reported, followed,
// when the front end has a fix for it, by the track it found and the fix.
bool followsInputRules(const RunState& Run, const ConversionOptions& Options) {
    const RunTrack& Track0 = Run.Tracks[0];
    const RunTrack& Track1 = Run.Tracks[1];
    const auto advise = [&Options](const std::string& finding) {
        if (!Options.FixAdvice.empty()) {
            LogLine("Error: " + finding + "; " + Options.FixAdvice + " to convert it anyway.");
        }
    };
    if (!isSixteenBitStereo(Track0) || (Track1.isPresent() && !isSixteenBitStereo(Track1))) {
        LogLine("Error: All tracks are required to have 16-bit samples and 2 channels.");
        const int trackIndex = isSixteenBitStereo(Track0) ? 1 : 0;
        const TTrack& track = Run.Tracks[trackIndex];
        advise(namedTrack(trackIndex, Options) + " has " + std::to_string(track.Channels) +
               " channel(s) and " + std::to_string(AdrGetSampleSize(track.SampleFormat) * 8) +
               "-bit samples");
        return false;
    }
    if (Track1.isPresent() && Track0.SampleRate != Track1.SampleRate) {
        LogLine("Error: All tracks are required to have the same sample rate.");
        advise(namedTrack(1, Options) + " is at " + std::to_string(Track1.SampleRate) +
               " Hz, track #0 at " + std::to_string(Track0.SampleRate) + " Hz");
        return false;
    }
    for (int trackIndex = 0; trackIndex < Run.presentTrackCount(); ++trackIndex) {
        const TTrack& track = Run.Tracks[trackIndex];
        // FrameCount x Channels x 2, taken without overflow so that the
        // length check sees the true value.
        if (!CheckTrackLength(track, trackIndex, [&track]() -> std::optional<TrackLength> {
                return TrackLength{track.FrameCount, static_cast<std::int64_t>(track.FrameCount) *
                                                         track.Channels * 2};
            })) {
            return false;
        }
    }
    return true;
}

// The room a track's buffer needs for the resamplings the run will make (to
// track 0's rate when adapting, then to the compressor's grid), so that a
// track they lengthen grows in place instead of being copied: 0 when none
// lengthens it.
std::size_t resamplingCapacity(const RunTrack& track, std::int32_t track0Rate,
                               std::int32_t fittedRate, const ConversionOptions& Options) {
    std::int64_t frameCount = track.FrameCount;
    std::int32_t rate = track.SampleRate;
    std::size_t capacity = 0;
    if (Options.AdaptTracks && rate != track0Rate) {
        capacity = ResamplingCapacity(frameCount, rate, track0Rate);
        frameCount = ResampledFrameCount(frameCount, rate, track0Rate);
        rate = track0Rate;
    }
    if (Options.ResampleToFittedRate && rate != fittedRate) {
        capacity = std::max(capacity, ResamplingCapacity(frameCount, rate, fittedRate));
    }
    return capacity;
}

// Sizes the track's buffer to its whole decoded length, zero-filled, so that
// frames the decoder does not deliver stay silent. False (logged) when the
// memory is not there.
bool allocateTrackBuffer(RunTrack& track, int trackIndex, std::size_t capacity,
                         const ConversionOptions& Options) {
    const std::int64_t byteLength = track.FrameCount * decodedFrameByteLength(track, Options);
    if (SizeFreshTrackBuffer(track.Buffer, static_cast<std::size_t>(byteLength), capacity)) {
        return true;
    }
    LogLine("Error: Not enough memory to load track #" + std::to_string(trackIndex) + " (" +
            std::to_string(byteLength) + " bytes).");
    return false;
}

// Decodes the whole track into its buffer, in one read as the window does,
// or in pieces with a report after each. Frames that the decoder does not
// deliver stay silent.
void decodeTrack(RunTrack& track, int trackIndex, const ConversionOptions& Options) {
    if (!Options.Progress) {
        // The count of frames read is not used: a short read leaves silence.
        track.Source->read(track.FrameCount, track.Buffer.data());
        return;
    }
    const auto frameByteLength = static_cast<std::size_t>(decodedFrameByteLength(track, Options));
    Options.Progress(ConversionStage::Decoding, trackIndex, 0.0);
    std::int32_t done = 0;
    while (done < track.FrameCount) {
        const std::int32_t asked = std::min(framesPerPiece, track.FrameCount - done);
        const int delivered = track.Source->read(
            asked, track.Buffer.data() + static_cast<std::size_t>(done) * frameByteLength);
        if (delivered <= 0 || StopWasRequested(Options)) {
            break;
        }
        done += std::min(delivered, asked);
        Options.Progress(ConversionStage::Decoding, trackIndex,
                         static_cast<double>(done) / static_cast<double>(track.FrameCount));
    }
    Options.Progress(ConversionStage::Decoding, trackIndex, 1.0);
}

// What the decoder has to say about a track it decoded (a stream that
// changed its format midway, say), each as a warning of its own.
void logDecoderWarnings(const RunTrack& track, int trackIndex) {
    const int tagCount = track.Source->getTagCount();
    for (int i = 0; i < tagCount; ++i) {
        const char* type = track.Source->getTagType(i);
        const char* key = track.Source->getTagKey(i);
        const char* value = track.Source->getTagValue(i);
        if (type != nullptr && key != nullptr && value != nullptr &&
            std::strcmp(type, "decoder") == 0 && std::strcmp(key, "warning") == 0) {
            LogLine("Warning: " + trackLabel(trackIndex) + ": " + value);
        }
    }
}

} // namespace

bool CheckTrackLength(const TTrack& track, int trackIndex,
                      const std::function<std::optional<TrackLength>()>& lengthOf) {
    if (track.FrameCount < 0) {
        LogLine("Error: " + trackLabel(trackIndex) + " reports a negative length (" +
                std::to_string(track.FrameCount) + " frames).");
        return false;
    }
    const std::optional<TrackLength> length = lengthOf();
    if (!length) {
        return false;
    }
    if (length->byteLength > maxTrackByteLength) {
        const std::string form =
            length->resampledRate == 0
                ? std::string()
                : " once resampled to " + std::to_string(length->resampledRate) + " Hz";
        LogLine("Error: " + trackLabel(trackIndex) +
                " is too long: " + std::to_string(length->frameCount) + " frames" + form +
                " need more than " + std::to_string(maxTrackByteLength) + " bytes.");
        return false;
    }
    return true;
}

bool OpenTrackSources(const std::string& Track0Path, const std::string& Track1Path, RunState& Run,
                      const ConversionOptions& Options) {
    if (!openTrackSource(Track0Path, Options.Track0DisplayName, Run.Tracks[0])) {
        return false;
    }
    if (Track1Path.empty()) {
        Run.Tracks[1].Source.reset(nullptr);
        return true;
    }
    if (!openTrackSource(Track1Path, Options.Track1DisplayName, Run.Tracks[1])) {
        Run.release();
        return false;
    }
    return true;
}

bool CheckTrackFormats(RunState& Run, const ConversionOptions& Options) {
    // The format lines of all present tracks come before any rule's error.
    for (int trackIndex = 0; trackIndex < Run.presentTrackCount(); ++trackIndex) {
        readTrackFormat(Run.Tracks[trackIndex], trackIndex);
    }
    const bool passed =
        Options.AdaptTracks ? CheckTracksForAdaptation(Run) : followsInputRules(Run, Options);
    if (!passed) {
        Run.release();
    }
    return passed;
}

bool LoadTrackSamples(RunState& Run, const ConversionOptions& Options) {
    ReleaseUnlessKept releaseOnFailure(Run);
    for (RunTrack& track : Run.Tracks) {
        ReleaseTrackBuffer(track.Buffer); // what a buffer held before is discarded
    }
    // Both buffers exist before the first frame is decoded, so a track too big
    // for memory fails before any decoding time is spent.
    const std::int32_t track0Rate = Run.Tracks[0].SampleRate;
    const std::int32_t fittedRate =
        Options.ResampleToFittedRate ? FittedResamplingRate(track0Rate) : track0Rate;
    for (int trackIndex = 0; trackIndex < Run.presentTrackCount(); ++trackIndex) {
        RunTrack& track = Run.Tracks[trackIndex];
        const std::size_t capacity = resamplingCapacity(track, track0Rate, fittedRate, Options);
        if (!allocateTrackBuffer(track, trackIndex, capacity, Options)) {
            return false;
        }
    }
    for (int trackIndex = 0; trackIndex < Run.presentTrackCount(); ++trackIndex) {
        RunTrack& track = Run.Tracks[trackIndex];
        LogLine(trackLabel(trackIndex) + ": Loading samples");
        decodeTrack(track, trackIndex, Options);
        if (StopWasRequested(Options)) {
            return false;
        }
        logDecoderWarnings(track, trackIndex);
        if (Options.AdaptTracks && !AdaptTrack(track, trackIndex, Run.Tracks[0].SampleRate)) {
            return false;
        }
    }
    releaseOnFailure.keep();
    return true;
}

} // namespace veltrane
