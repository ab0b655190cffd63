// A sample source that decodes a file as it is read.
#pragma once

#include "modules/audiere/src/Decoder.h"
#include "modules/audiere/src/RefCountedSource.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace audiere_module {

// Its length is what decoding the file from start to end delivers, and every
// read delivers exactly those frames: after reset() or setPosition(n) the
// frames are the ones the first read gave from n on. Where the decoder
// cannot seek exactly, the source gets there by decoding from the start.
class FileSampleSource final : public RefCountedSource {
public:
    // Measures the stream with probe (opened by openDecoder) and keeps
    // openDecoder for reading. Null when the stream holds no frame at all.
    static FileSampleSource* create(std::unique_ptr<Decoder> probe, DecoderFactory openDecoder);

    void getFormat(int& channel_count, int& sample_rate,
                   audiere::SampleFormat& sample_format) override;
    int read(int frame_count, void* buffer) override;
    void reset() override { setPosition(0); }
    bool isSeekable() override { return true; }
    int getLength() override { return frameCount_; }
    void setPosition(int position) override;
    int getPosition() override { return position_; }

private:
    struct PrivateTag {};

public:
    FileSampleSource(PrivateTag, std::unique_ptr<Decoder> decoder, DecoderFactory openDecoder,
                     int frameCount);

private:
    // Up to frameCount frames from the current position, never past the end.
    int readOnce(int frameCount, unsigned char* destination);
    // Decodes and drops frames until the decoder stands at frame.
    void skipTo(std::int64_t frame);

    std::unique_ptr<Decoder> decoder_;
    DecoderFactory openDecoder_;
    StreamFormat format_;
    int bytesPerFrame_;
    int frameCount_;
    int position_ = 0;
    std::int64_t decoderPosition_ = 0; // frames the decoder has delivered
    // Set once the decoder has run dry before frameCount_ (a decoder that
    // read the file differently this time): the rest of the length is then
    // delivered as silence, to keep the length's promise.
    bool decoderExhausted_ = false;
};

// The tag through which a source tells what the caller should know about
// its decoding: type "decoder", key "warning", one sentence as the value.
inline constexpr const char* kDecoderTagType = "decoder";
inline constexpr const char* kWarningTagKey = "warning";

// The sentence for a stream that changed its format midway; empty when it
// did not.
std::string formatChangeWarning(const StreamFormat& format,
                                const std::vector<FormatChange>& changes);

// The exact number of frames that decoding delivers from the first frame to
// the end, capped at what a 32-bit int can hold. A decoder that seeks
// exactly probes near the end of the claimed length and decodes only that
// tail; otherwise, or when the claim is missing or wrong (a cut-off file),
// the whole stream is decoded. On return probe may stand anywhere.
std::int64_t measureFrameCount(std::unique_ptr<Decoder>& probe, const DecoderFactory& openDecoder);

} // namespace audiere_module
