// The frames of one MPEG audio stream, whole and in order, for a decoder fed
// frame by frame.
#pragma once

#include "modules/audiere/src/FileRange.h"
#include "modules/audiere/src/StreamProbe.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace audiere_module {

// Hands over the frames that belong to the stream that the range starts
// with: those whose header agrees with the first frame's (version, layer,
// sample rate, channel count). Anything else (a damaged header, a stray
// frame of another stream, junk, a tag in the middle) is skipped, up to the
// next frame that agrees and is followed by another that agrees, by a
// trailing tag or by the end of the data. A frame cut off by the end is
// dropped. Where a run of frames of another stream begins (files joined
// byte for byte), the stream changes: its frames are handed over from there
// on, under their own header.
class MpegFrameReader {
public:
    explicit MpegFrameReader(FileRange range);

    // The first frame's header; nothing when the range starts with none.
    const std::optional<MpegFrameHeader>& streamHeader() const { return stream_; }

    // The next frame's bytes, valid until the next call; empty at the end.
    std::span<const std::uint8_t> next();
    // The header of the stream that the last frame handed over belongs to.
    const MpegFrameHeader& currentHeader() const { return *current_; }

private:
    // Bytes from the cursor on, at least byteCount unless the data ends first.
    std::span<const std::uint8_t> ahead(std::size_t byteCount);
    // Whether what follows a frame of frameLength bytes at the cursor shows
    // that the frame is one.
    bool confirmed(std::size_t frameLength);
    // Whether a run of frames of header's stream, long enough that damage
    // cannot pass for it, starts at the cursor.
    bool startsNewStream(const MpegFrameHeader& header);

    FileRange range_;
    std::optional<MpegFrameHeader> stream_;
    std::optional<MpegFrameHeader> current_;
    std::vector<std::uint8_t> buffer_;
    std::size_t cursor_ = 0;      // into buffer_
    std::int64_t readOffset_ = 0; // in the range, of the byte after buffer_
    bool dataEnded_ = false;
    // The cursor stands where the last frame handed over ended.
    bool inStep_ = true;
};

} // namespace audiere_module
