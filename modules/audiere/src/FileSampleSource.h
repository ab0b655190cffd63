// A sample source that decodes a file as it is read.
#pragma once

#include "Decoder.h"
#include "RefCountedSource.h"

#include <cstdint>
#include <memory>

namespace audiere_module {

class FileSampleSource final : public RefCountedSource {
public:
    // Measures the stream with probe (opened by openDecoder) and keeps a
    // decoder for reading. Null when the stream holds no frame at all.
    static FileSampleSource* create(std::unique_ptr<Decoder> probe,
                                    const DecoderFactory& openDecoder);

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
    FileSampleSource(PrivateTag, std::unique_ptr<Decoder> decoder, int frameCount);

private:
    // Up to frameCount frames from the current position, never past the end.
    int readOnce(int frameCount, unsigned char* destination);

    std::unique_ptr<Decoder> decoder_;
    StreamFormat format_;
    int bytesPerFrame_;
    int frameCount_;
    int position_ = 0;
    // Set once the decoder has run dry before frameCount_: the rest of the
    // promised length is then delivered as silence.
    bool decoderExhausted_ = false;
};

// The exact number of frames that decoding delivers from the first frame to
// the end, capped at what a 32-bit int can hold. Seeks probe near the end of
// the claimed length and decodes only that tail; only when the claim is
// missing or wrong (a cut-off file) does it decode the whole stream, with a
// fresh decoder. On return probe may stand anywhere, or be replaced.
std::int64_t measureFrameCount(std::unique_ptr<Decoder>& probe, const DecoderFactory& openDecoder);

} // namespace audiere_module
