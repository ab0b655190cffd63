/*
 * Checks whether each present track can become 16-bit stereo at track 0's rate, and converts one
 * decoded track at a time. The check works from the tracks' format fields and reads no samples,
 * while conversion needs a filled buffer that matches those fields. Conversion widens and
 * duplicates first, because the resampling step takes 4-byte stereo frames for granted. Each step
 * that changes the samples also updates the fields, so the next one reads the format the buffer
 * then has.
 */
#include "engine/TrackAdaptation.h"

#include "engine/Audiere.h"
#include "engine/Log.h"
#include "engine/Resampling.h"
#include "engine/TrackBuffer.h"
#include "engine/TrackSources.h"

#include <optional>
#include <string>

namespace veltrane {

namespace {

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
TrackLength adaptedLength(const TTrack& track, std::int32_t targetRate) {
    if (track.SampleRate == targetRate) {
        return {track.FrameCount, static_cast<std::int64_t>(track.FrameCount) * 4};
    }
    const std::int64_t frameCount =
        ResampledFrameCount(track.FrameCount, track.SampleRate, targetRate);
    // A 16-bit stereo frame takes 4 bytes whatever the track has now: 44100 mono frames at 44100
    // Hz, adapted to 48000 Hz, count as 48000 frames and 192000 bytes.
    return {frameCount, frameCount * 4, targetRate};
}

bool checkAdaptedLength(const TTrack& track, int trackIndex, std::int32_t targetRate) {
    return CheckTrackLength(track, trackIndex, [&]() -> std::optional<TrackLength> {
        // The adapted length is reckoned from the rate.
        if (track.SampleRate <= 0) {
            // ResampledFrameCount divides by this rate, so a zero must be stopped before
            // adaptedLength runs.
            LogLine("Error: " + trackLabel(trackIndex) + " reports a sample rate of " +
                    std::to_string(track.SampleRate) + " Hz.");
            return std::nullopt;
        }
        return adaptedLength(track, targetRate);
    });
}

// Turns a decoded track into 16-bit stereo in place: 8-bit samples widened,
// a mono channel duplicated. Each fix is logged.
bool makeSixteenBitStereo(RunTrack& track, int trackIndex) {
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
    const TBuffer& buffer = track.Buffer;
    const std::int64_t sampleCount = static_cast<std::int64_t>(track.FrameCount) * track.Channels;
    // Filled apart from the source because the result is larger: written in place, it would
    // overwrite samples not read yet. Until the swap the track is untouched, so a failed
    // allocation leaves it as decoded.
    TBuffer adapted;
    // The room that loading reserved for resampling moves to the new buffer.
    if (!SizeFreshTrackBuffer(adapted, static_cast<std::size_t>(track.FrameCount) * 4,
                              buffer.capacity())) {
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
            // Byte offset of the output sample. Mono sample 3 goes to bytes 12 and 14, the left
            // and right of frame 3; with stereo input copies is 1, and sample 3 goes to byte 6.
            const std::int64_t at = 2 * (i * copies + copy);
            // Low byte first: an 8-bit 200 becomes 72 * 256 = 18432, or 0x4800, stored as 00 then
            // 48.
            adapted[at] = static_cast<std::uint8_t>(value);
            adapted[at + 1] = static_cast<std::uint8_t>(value >> 8);
        }
    }
    // The old samples are now in adapted and are freed on return; until then both buffers are
    // held.
    track.Buffer.swap(adapted);
    track.Channels = 2;
    track.SampleFormat = audiere::SF_S16;
    return true;
}

bool resampleToRate(RunTrack& track, int trackIndex, std::int32_t targetRate) {
    if (track.SampleRate == targetRate) {
        return true;
    }
    LogLine(trackLabel(trackIndex) + ": Resampling from " + std::to_string(track.SampleRate) +
            " Hz to " + std::to_string(targetRate) + " Hz to match track #0");
    const ResampleResult result =
        ResampleTrackBuffer(track.Buffer, 2, track.SampleRate, targetRate);
    if (result != ResampleResult::Done) {
        LogResampleFailure(trackIndex, result);
        return false;
    }
    track.SampleRate = targetRate;
    // Counted from the resized buffer, so the field matches the samples really held.
    track.FrameCount = static_cast<std::int32_t>(track.Buffer.size() / 4);
    return true;
}

} // namespace

bool CheckTracksForAdaptation(const RunState& Run) {
    const std::int32_t targetRate = Run.Tracks[0].SampleRate;
    for (int trackIndex = 0; trackIndex < Run.presentTrackCount(); ++trackIndex) {
        const TTrack& track = Run.Tracks[trackIndex];
        if (!isAdaptable(track)) {
            LogLine("Error: " + trackLabel(trackIndex) +
                    " cannot be adapted: only mono or stereo tracks "
                    "of 8 or 16 bits per sample can.");
            return false;
        }
        if (!checkAdaptedLength(track, trackIndex, targetRate)) {
            return false;
        }
    }
    return true;
}

// The second step runs only if the first succeeded. When resampling fails, the buffer's content is
// undefined while the fields still give the old rate and frame count, so the track must not be
// used further.
bool AdaptTrack(RunTrack& track, int trackIndex, std::int32_t targetRate) {
    return makeSixteenBitStereo(track, trackIndex) && resampleToRate(track, trackIndex, targetRate);
}

} // namespace veltrane
