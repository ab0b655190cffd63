#include "engine/TrackSources.h"

#include "engine/Audiere.h"
#include "engine/Log.h"
#include "engine/TrackBuffer.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

namespace veltrane {

namespace {

// Byte lengths are signed 32-bit values in the XA header and in the decoder's
// interface, so a track must fit there.
constexpr std::int64_t maxTrackByteLength = 2147483647;

// Bytes of one decoded frame: FrameCount x Channels x 2, taken without
// overflow so that the length check sees the true value.
std::int64_t trackByteLength(const TTrack& track) {
    return static_cast<std::int64_t>(track.FrameCount) * track.Channels * 2;
}

std::string trackLabel(int trackIndex) {
    return "Track #" + std::to_string(trackIndex);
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

// Sizes buffer to the track's whole length, zero-filled, so that frames the
// decoder does not deliver stay silent. False when the memory is not there.
bool allocateTrackBuffer(const TTrack& track, int trackIndex, TBuffer& buffer) {
    const std::int64_t byteLength = trackByteLength(track);
    if (SizeFreshTrackBuffer(buffer, static_cast<std::size_t>(byteLength))) {
        return true;
    }
    LogLine("Error: Not enough memory to load track #" + std::to_string(trackIndex) + " (" +
            std::to_string(byteLength) + " bytes).");
    return false;
}

bool checkTrackLength(const TTrack& track, int trackIndex) {
    return CheckTrackLength(track, trackIndex, [&track] { return trackByteLength(track); });
}

} // namespace

bool CheckTrackLength(const TTrack& track, int trackIndex,
                      const std::function<std::optional<std::int64_t>()>& byteLengthOf) {
    if (track.FrameCount < 0) {
        LogLine("Error: " + trackLabel(trackIndex) + " reports a negative length (" +
                std::to_string(track.FrameCount) + " frames).");
        return false;
    }
    const std::optional<std::int64_t> byteLength = byteLengthOf();
    if (!byteLength) {
        return false;
    }
    if (*byteLength > maxTrackByteLength) {
        LogLine("Error: " + trackLabel(trackIndex) +
                " is too long: " + std::to_string(track.FrameCount) + " frames need more than " +
                std::to_string(maxTrackByteLength) + " bytes.");
        return false;
    }
    return true;
}

bool OpenTrackSources(const std::string& Track0Path, const std::string& Track1Path, TTrack& Track0,
                      TTrack& Track1, const std::string& Track0DisplayName,
                      const std::string& Track1DisplayName) {
    if (!openTrackSource(Track0Path, Track0DisplayName, Track0)) {
        return false;
    }
    if (Track1Path.empty()) {
        Track1.Source.reset(nullptr);
        return true;
    }
    if (!openTrackSource(Track1Path, Track1DisplayName, Track1)) {
        Track0.Source.release();
        return false;
    }
    return true;
}

bool CheckTrackFormats(TTrack& Track0, TTrack& Track1) {
    readTrackFormat(Track0, 0);
    if (Track1.Source) {
        readTrackFormat(Track1, 1);
    }

    // Only the first rule that fails is reported.
    bool passed = true;
    if (!isSixteenBitStereo(Track0) || (Track1.Source && !isSixteenBitStereo(Track1))) {
        LogLine("Error: All tracks are required to have 16-bit samples and 2 channels.");
        passed = false;
    } else if (Track1.Source && Track0.SampleRate != Track1.SampleRate) {
        LogLine("Error: All tracks are required to have the same sample rate.");
        passed = false;
    } else if (!checkTrackLength(Track0, 0) || (Track1.Source && !checkTrackLength(Track1, 1))) {
        passed = false;
    }

    if (!passed) {
        ReleaseTracks(Track0, Track1);
    }
    return passed;
}

bool LoadTrackSamples(TTrack& Track0, TTrack& Track1, TBuffer& Buffer0, TBuffer& Buffer1) {
    ReleaseTrackBuffer(Buffer0);
    ReleaseTrackBuffer(Buffer1);
    RunRelease releaseOnFailure(Track0, Track1, Buffer0, Buffer1);
    // Both buffers exist before the first frame is decoded, so a track too big
    // for memory fails before any decoding time is spent.
    const bool allocated = allocateTrackBuffer(Track0, 0, Buffer0) &&
                           (!Track1.Source || allocateTrackBuffer(Track1, 1, Buffer1));
    if (!allocated) {
        return false;
    }

    LogLine("Track #0: Loading samples");
    // One read for the whole track; a source that delivers fewer frames than
    // its length leaves the rest of the buffer silent.
    Track0.Source->read(Track0.FrameCount, Buffer0.data());
    if (Track1.Source) {
        LogLine("Track #1: Loading samples");
        Track1.Source->read(Track1.FrameCount, Buffer1.data());
    }
    releaseOnFailure.keep();
    return true;
}

void ReadTrackFormat(TTrack& track, int trackIndex) {
    readTrackFormat(track, trackIndex);
}

void ReleaseTracks(TTrack& Track0, TTrack& Track1) {
    Track1.Source.release();
    Track0.Source.release();
}

void RunRelease::releaseNow() {
    armed_ = false;
    ReleaseTrackBuffer(buffer0_);
    ReleaseTrackBuffer(buffer1_);
    ReleaseTracks(track0_, track1_);
}

} // namespace veltrane
