// Decoding through libsndfile: WAVE (also extensible and RF64), AIFF, FLAC,
// Ogg Vorbis, Opus and the other containers libsndfile knows by content.
#pragma once

#include "modules/audiere/src/Decoder.h"
#include "modules/audiere/src/FileRange.h"

#include <sndfile.h>

#include <memory>
#include <vector>

namespace audiere_module {

class SndfileDecoder final : public Decoder {
public:
    // Null when libsndfile does not recognise the content, or when it holds
    // MPEG audio (which MpegDecoder reads, quietly and exactly).
    static std::unique_ptr<SndfileDecoder> open(FileRange range);

    SndfileDecoder(const SndfileDecoder&) = delete;
    SndfileDecoder& operator=(const SndfileDecoder&) = delete;

    // SF_FORMAT_WAV, SF_FORMAT_FLAC, ... (the container of the stream).
    int containerFormat() const { return info_.format & SF_FORMAT_TYPEMASK; }

    StreamFormat format() const override;
    std::optional<std::int64_t> claimedFrameCount() const override;
    std::int64_t decode(std::int64_t frameCount, void* destination) override;
    // Only for uncompressed samples, where a seek is arithmetic: the codecs'
    // seeks search, and on a cut or damaged stream land elsewhere.
    bool seeksExactly() const override;
    bool seek(std::int64_t frame) override;

private:
    // How samples come out of libsndfile and become ours. Float data is read
    // as float and scaled here: libsndfile's own float-to-16-bit reading
    // does not scale at all (0.5 becomes 0), or, when asked to, scales to
    // the file's peak.
    enum class SampleRoute {
        Direct16,  // 16 bits or fewer per sample, read as 16-bit
        Wide32,    // 24 and 32-bit integers, read as 32-bit and rounded
        Float,     // float, double and lossy codecs, read as float and scaled
        Unsigned8, // 8-bit PCM, delivered as unsigned bytes
    };
    struct SndfileCloser {
        void operator()(SNDFILE* file) const { sf_close(file); }
    };
    struct PrivateTag {};

public:
    SndfileDecoder(PrivateTag, FileRange range) : range_(std::move(range)) {}

private:
    static SampleRoute routeFor(int subtype);
    template <typename Scratch, typename ReadChunk, typename Convert>
    std::int64_t decodeThroughScratch(std::vector<Scratch>& scratch, std::int64_t frameCount,
                                      unsigned char* destination, std::size_t bytesPerSample,
                                      ReadChunk readChunk, Convert convert);

    FileRange range_; // read by libsndfile through the virtual I/O callbacks
    std::unique_ptr<SNDFILE, SndfileCloser> file_;
    SF_INFO info_{};
    SampleRoute route_ = SampleRoute::Direct16;
    std::vector<float> floatScratch_;
    std::vector<int> intScratch_;
    std::vector<short> shortScratch_;
};

} // namespace audiere_module
