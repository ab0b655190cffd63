#include "engine/TrackAdaptation.h"

#include "engine/Audiere.h"
#include "engine/Log.h"
#include "engine/Resampling.h"
#include "engine/TrackBuffer.h"
#include "engine/TrackSources.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>

namespace veltrane {

namespace {

// Frames decoded between two progress reports.
constexpr std::int32_t framesPerPiece = 64 * 1024;

std::string trackLabel(int trackIndex) {
    return "Track #" + std::to_string(trackIndex);
}

int sampleByteLength(const TTrack& track) {
    return AdrGetSampleSize(track.SampleFormat);
}

bool isAdaptable(const TTrack& track) {
    const int bytes = sampleByteLength(track);
    return (track.Channels == 1 || track.Channels == 2) && (bytes == 1 || bytes == 2);
}

// The length the track has once it is 16-bit stereo at targetRate.
std::int64_t adaptedByteLength(const TTrack& track, std::int32_t targetRate) {
    const std::int64_t frameCount =
        track.SampleRate == targetRate
            ? track.FrameCount
            : ResampledFrameCount(track.FrameCount, track.SampleRate, targetRate);
    return frameCount * 4;
}

bool checkAdaptedLength(const TTrack& track, int trackIndex, std::int32_t targetRate) {
    return CheckTrackLength(track, trackIndex, [&]() -> std::optional<std::int64_t> {
        // The adapted length is reckoned from the rate.
        if (track.SampleRate <= 0) {
            LogLine("Error: " + trackLabel(trackIndex) + " reports a sample rate of " +
                    std::to_string(track.SampleRate) + " Hz.");
            return std::nullopt;
        }
        return adaptedByteLength(track, targetRate);
    });
}

// The track's frames as the decoder delivers them, in its own format.
bool allocateDecodedBuffer(const TTrack& track, int trackIndex, TBuffer& buffer) {
    const std::int64_t byteLength =
        static_cast<std::int64_t>(track.FrameCount) * track.Channels * sampleByteLength(track);
    if (SizeFreshTrackBuffer(buffer, static_cast<std::size_t>(byteLength))) {
        return true;
    }
    LogLine("Error: Not enough memory to load track #" + std::to_string(trackIndex) + " (" +
            std::to_string(byteLength) + " bytes).");
    return false;
}

// Decodes the whole track into buffer, in one read as the window does, or in
// pieces with a report after each. Frames that the decoder does not deliver
// stay silent.
void decodeTrack(TTrack& track, int trackIndex, TBuffer& buffer,
                 const ConversionProgress& progress) {
    if (!progress) {
        track.Source->read(track.FrameCount, buffer.data());
        return;
    }
    const std::size_t frameByteLength = static_cast<std::size_t>(track.Channels) *
                                        static_cast<std::size_t>(sampleByteLength(track));
    progress(ConversionStage::Decoding, trackIndex, 0.0);
    std::int32_t done = 0;
    while (done < track.FrameCount) {
        const std::int32_t asked = std::min(framesPerPiece, track.FrameCount - done);
        const int delivered = track.Source->read(
            asked, buffer.data() + static_cast<std::size_t>(done) * frameByteLength);
        if (delivered <= 0) {
            break;
        }
        done += std::min(delivered, asked);
        progress(ConversionStage::Decoding, trackIndex,
                 static_cast<double>(done) / static_cast<double>(track.FrameCount));
    }
    progress(ConversionStage::Decoding, trackIndex, 1.0);
}

// Turns a decoded track into 16-bit stereo in place: 8-bit samples widened,
// a mono channel duplicated. Each fix is logged.
bool makeSixteenBitStereo(TTrack& track, int trackIndex, TBuffer& buffer) {
    const bool widen = sampleByteLength(track) == 1;
    const bool duplicate = track.Channels == 1;
    if (!widen && !duplicate) {
        return true;
    }
    if (widen) {
        LogLine(trackLabel(trackIndex) + ": Widening 8-bit samples to 16 bits");
    }
    if (duplicate) {
        LogLine(trackLabel(trackIndex) + ": Duplicating the mono channel to 2 channels");
    }
    const std::int64_t sampleCount = static_cast<std::int64_t>(track.FrameCount) * track.Channels;
    TBuffer adapted;
    if (!SizeFreshTrackBuffer(adapted, static_cast<std::size_t>(track.FrameCount) * 4)) {
        LogLine("Error: Not enough memory to adapt track #" + std::to_string(trackIndex) + ".");
        return false;
    }
    const int copies = duplicate ? 2 : 1;
    for (std::int64_t i = 0; i < sampleCount; ++i) {
        // The decoder's 8-bit samples are unsigned, centred on 128.
        const auto value = widen
                               ? static_cast<std::uint16_t>((buffer[i] - 128) * 256)
                               : static_cast<std::uint16_t>(buffer[2 * i] | buffer[2 * i + 1] << 8);
        for (int copy = 0; copy < copies; ++copy) {
            const std::int64_t at = 2 * (i * copies + copy);
            adapted[at] = static_cast<std::uint8_t>(value);
            adapted[at + 1] = static_cast<std::uint8_t>(value >> 8);
        }
    }
    buffer.swap(adapted);
    track.Channels = 2;
    track.SampleFormat = audiere::SF_S16;
    return true;
}

bool resampleToRate(TTrack& track, int trackIndex, TBuffer& buffer, std::int32_t targetRate) {
    if (track.SampleRate == targetRate) {
        return true;
    }
    LogLine(trackLabel(trackIndex) + ": Resampling from " + std::to_string(track.SampleRate) +
            " Hz to " + std::to_string(targetRate) + " Hz to match track #0");
    if (!ResampleTrackBuffer(buffer, 2, track.SampleRate, targetRate)) {
        LogLine("Error: Resampling track #" + std::to_string(trackIndex) + " failed.");
        return false;
    }
    track.SampleRate = targetRate;
    track.FrameCount = static_cast<std::int32_t>(buffer.size() / 4);
    return true;
}

} // namespace

bool CheckTrackFormatsForAdaptation(TTrack& Track0, TTrack& Track1) {
    ReadTrackFormat(Track0, 0);
    if (Track1.Source) {
        ReadTrackFormat(Track1, 1);
    }

    bool passed = true;
    for (int index = 0; index < 2 && passed; ++index) {
        const TTrack& track = index == 0 ? Track0 : Track1;
        if (index == 1 && !Track1.Source) {
            break;
        }
        if (!isAdaptable(track)) {
            LogLine("Error: " + trackLabel(index) +
                    " cannot be adapted: only mono or stereo tracks "
                    "of 8 or 16 bits per sample can.");
            passed = false;
        } else {
            passed = checkAdaptedLength(track, index, Track0.SampleRate);
        }
    }

    if (!passed) {
        ReleaseTracks(Track0, Track1);
    }
    return passed;
}

bool LoadTrackSamples(TTrack& Track0, TTrack& Track1, TBuffer& Buffer0, TBuffer& Buffer1,
                      const ConversionOptions& Options) {
    if (!Options.AdaptTracks && !Options.Progress) {
        return LoadTrackSamples(Track0, Track1, Buffer0, Buffer1);
    }
    ReleaseTrackBuffer(Buffer0);
    ReleaseTrackBuffer(Buffer1);
    RunRelease releaseOnFailure(Track0, Track1, Buffer0, Buffer1);
    // Both buffers exist before the first frame is decoded, as in the window's run.
    if (!allocateDecodedBuffer(Track0, 0, Buffer0) ||
        (Track1.Source && !allocateDecodedBuffer(Track1, 1, Buffer1))) {
        return false;
    }

    LogLine("Track #0: Loading samples");
    decodeTrack(Track0, 0, Buffer0, Options.Progress);
    if (Options.AdaptTracks && !makeSixteenBitStereo(Track0, 0, Buffer0)) {
        return false;
    }
    if (Track1.Source) {
        LogLine("Track #1: Loading samples");
        decodeTrack(Track1, 1, Buffer1, Options.Progress);
        if (Options.AdaptTracks && (!makeSixteenBitStereo(Track1, 1, Buffer1) ||
                                    !resampleToRate(Track1, 1, Buffer1, Track0.SampleRate))) {
            return false;
        }
    }
    releaseOnFailure.keep();
    return true;
}

} // namespace veltrane
