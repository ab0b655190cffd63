// Decoding of MPEG audio (layers 1 to 3) through libmpg123, quietly, with
// gapless playback where the stream's LAME/Xing header asks for it.
#pragma once

#include "modules/audiere/src/Decoder.h"
#include "modules/audiere/src/FileRange.h"
#include "modules/audiere/src/MpegFrameReader.h"

#include <mpg123.h>

#include <memory>

namespace audiere_module {

// libmpg123 is fed whole frames that MpegFrameReader has checked, never the
// raw stream: a damaged or foreign frame is dropped before the library sees
// it, so that the output format never changes midway (which libmpg123
// reports on stderr whatever its flags say, and stops on), and the library
// never seeks (its seeks over damaged streams are neither exact nor safe).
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

private:
    struct HandleDeleter {
        void operator()(mpg123_handle* handle) const;
    };
    struct PrivateTag {};

public:
    MpegDecoder(PrivateTag, FileRange range) : frames_(std::move(range)) {}

private:
    // A fresh library handle, fed from the next frame on; false when
    // libmpg123 cannot be set up.
    bool startLibrary();
    bool outputIsOurFormat();

    MpegFrameReader frames_;
    std::unique_ptr<mpg123_handle, HandleDeleter> handle_;
    StreamFormat format_{};
    bool ended_ = false;
};

} // namespace audiere_module
