// Decoding of MPEG audio (layers 1 to 3) through libmpg123, quietly, with
// gapless playback where the stream's LAME/Xing header asks for it.
#pragma once

#include "Decoder.h"
#include "FileRange.h"

#include <mpg123.h>

#include <memory>

namespace audiere_module {

class MpegDecoder final : public Decoder {
public:
    // range starts at the first frame (or at junk that libmpg123 may skip).
    // Null when libmpg123 finds no decodable stream there.
    static std::unique_ptr<MpegDecoder> open(FileRange range);

    MpegDecoder(const MpegDecoder&) = delete;
    MpegDecoder& operator=(const MpegDecoder&) = delete;

    StreamFormat format() const override { return format_; }
    std::optional<std::int64_t> claimedFrameCount() const override { return claimedFrameCount_; }
    std::int64_t decode(std::int64_t frameCount, void* destination) override;
    bool seek(std::int64_t frame) override;
    bool rewind() override { return seek(0); }

private:
    struct HandleDeleter {
        void operator()(mpg123_handle* handle) const;
    };
    struct PrivateTag {};

public:
    MpegDecoder(PrivateTag, FileRange range) : range_(std::move(range)) {}

private:
    FileRange range_; // read by libmpg123 through the reader callbacks
    std::unique_ptr<mpg123_handle, HandleDeleter> handle_;
    StreamFormat format_{};
    std::optional<std::int64_t> claimedFrameCount_;
};

} // namespace audiere_module
