// Content detection on raw bytes: ID3v2 tags, MPEG audio frame runs and MPEG
// audio wrapped in a WAVE file. No I/O here: callers hand in the bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace audiere_module {

struct MpegFrameHeader {
    int versionCode;  // the header's 2-bit version field: 0 = 2.5, 2 = 2, 3 = 1
    int layer;        // 1, 2 or 3
    int sampleRate;   // Hz
    int channelCount; // 1 for single-channel mode, else 2
    int byteLength;   // of the whole frame, header included
};

// True when next can belong to the stream that first starts: same version,
// layer, sample rate and channel count.
bool isSameStream(const MpegFrameHeader& first, const MpegFrameHeader& next);

// True when bytes start with a tag that may follow the last frame of a file
// (ID3v1, APE, Lyrics3 or an appended ID3v2 tag).
bool startsWithTrailingTag(std::span<const std::uint8_t> bytes);

// The header at the start of bytes (at least 4), or nothing when those bytes
// are no valid frame header. Free-format frames (bit-rate index 0) have no
// length in their header and count as invalid.
std::optional<MpegFrameHeader> parseMpegFrameHeader(std::span<const std::uint8_t> bytes);

// True when bytes start with the 11-bit frame sync of MPEG audio.
bool startsWithMpegSync(std::span<const std::uint8_t> bytes);

// The byte length of the ID3v2 tag at the start of bytes (header, body and
// footer), or 0 when there is none.
std::int64_t id3v2TagByteLength(std::span<const std::uint8_t> bytes);

struct MpegRunSearch {
    // How many bytes may precede the first frame.
    std::size_t maximumLeadingBytes = 0;
    // Frames in a row that prove MPEG audio. A shorter run that starts the
    // data also counts when it reaches the end of the data or a trailing
    // tag, so that short and cut-off files are accepted.
    int minimumFrameCount = 4;
};

// The offset of the first frame of a run of consistent MPEG audio frames
// (same version, layer and rate, each starting where the previous one ends),
// or nothing. bytes is the start of the data; dataByteLength the length of
// all of it, which may exceed bytes.size().
std::optional<std::size_t> findMpegFrameRun(std::span<const std::uint8_t> bytes,
                                            std::int64_t dataByteLength,
                                            const MpegRunSearch& search);

struct ByteSpan {
    std::int64_t offset;
    std::int64_t byteLength;
};

// For a RIFF or RF64 WAVE file whose format tag says MPEG audio: where its
// data chunk lies; an empty span at the end when the format says MPEG but no
// data chunk shows within bytes (the start of the file, fileByteLength long in
// all). Nothing for any other file.
std::optional<ByteSpan> findWaveMpegData(std::span<const std::uint8_t> bytes,
                                         std::int64_t fileByteLength);

} // namespace audiere_module
