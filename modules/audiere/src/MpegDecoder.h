// Decoding of MPEG audio (layers 1 to 3) through libmpg123, quietly, with
// gapless playback where the stream's LAME/Xing header asks for it.
#pragma once

#include "modules/audiere/src/Decoder.h"
#include "modules/audiere/src/FileRange.h"
#include "modules/audiere/src/MpegFrameReader.h"
#include "modules/audiere/src/StreamConverter.h"

#include <mpg123.h>

#include <memory>
#include <vector>

namespace audiere_module {

// libmpg123 is fed whole frames that MpegFrameReader has checked, never the
// raw stream: a damaged or foreign frame is dropped before the library sees
// it, so that the output format never changes midway (which libmpg123
// reports on stderr whatever its flags say, and stops on), and the library
// never seeks (its seeks over damaged streams are neither exact nor safe).
// Where the stream changes (files joined byte for byte), a fresh library
// handle decodes the new stream in its own format, and a StreamConverter
// brings it to the first frames' format, in which the whole stream comes.
class MpegDecoder final : public Decoder {
public:
    // range starts at the first frame. Null when there is no frame there or
    // libmpg123 cannot be set up.
    static std::unique_ptr<MpegDecoder> open(FileRange range);

    MpegDecoder(const MpegDecoder&) = delete;
    MpegDecoder& operator=(const MpegDecoder&) = delete;

    StreamFormat format() const override { return format_; }
    // Headers may state a length (the Xing frame), but after damage it is
    // wrong: only decoding tells.
    std::optional<std::int64_t> claimedFrameCount() const override { return std::nullopt; }
    std::int64_t decode(std::int64_t frameCount, void* destination) override;
    bool seeksExactly() const override { return false; }
    bool seek(std::int64_t) override { return false; }
    std::vector<FormatChange> formatChanges() const override { return changes_; }

private:
    struct HandleDeleter {
        void operator()(mpg123_handle* handle) const;
    };
    struct PrivateTag {};

public:
    MpegDecoder(PrivateTag, FileRange range) : frames_(std::move(range)) {}

private:
    // A fresh library handle for segment_, fed from the next frame on;
    // false when libmpg123 cannot be set up.
    bool startLibrary();
    bool outputIsSegmentFormat();
    // One read from the library into destination (up to byteCount bytes, in
    // segment_'s format); the bytes delivered. Sets frameWanted_ when the
    // library asks for the next frame, which feedNextFrame() gives once the
    // bytes are taken care of: they belong to the segment before any change.
    std::size_t readLibrary(unsigned char* destination, std::size_t byteCount);
    void feedNextFrame();
    // The next frame's stream differs from segment_: what the converter
    // holds is flushed, the change noted, and a fresh handle (and
    // converter) set up for it.
    bool changeSegment(const StreamFormat& next);
    // Frames delivered and pending: where the next converted frame goes.
    std::int64_t producedFrames() const;
    // Frames from pending_ into destination; how many.
    std::int64_t takePending(std::int64_t frameCount, unsigned char* destination);
    // Decodes through the converter into pending_, flushing it once the
    // stream has ended; false when nothing more will come.
    bool convertMore();

    MpegFrameReader frames_;
    std::unique_ptr<mpg123_handle, HandleDeleter> handle_;
    StreamFormat format_{};  // of the first frames, in which everything is delivered
    StreamFormat segment_{}; // of the frames being decoded now
    std::unique_ptr<StreamConverter> converter_; // set while segment_ differs from format_
    bool converterFlushed_ = false;
    std::vector<std::int16_t> decoded_; // the library's output, in segment_'s format
    std::vector<std::int16_t> pending_; // converted frames not delivered yet
    std::size_t pendingStart_ = 0;      // samples of pending_ already delivered
    std::int64_t deliveredFrames_ = 0;
    std::vector<FormatChange> changes_;
    int idleReads_ = 0;
    bool frameWanted_ = false;
    bool ended_ = false;
};

} // namespace audiere_module
