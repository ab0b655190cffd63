// One open decoding session over a file: the common face of the libsndfile
// and the libmpg123 back ends.
#pragma once

#include "modules/audiere/include/audiere.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace audiere_module {

struct StreamFormat {
    int channelCount;
    int sampleRate; // Hz
    audiere::SampleFormat sampleFormat;

    bool operator==(const StreamFormat&) const = default;
};

// Where a stream changed its own format midway (and was converted to
// format() from there on).
struct FormatChange {
    std::int64_t frame; // of the delivered frames, the first in the new format
    StreamFormat format;
};

class Decoder {
public:
    virtual ~Decoder() = default;

    virtual StreamFormat format() const = 0;
    // The frame count that the stream's headers state, or nothing when they
    // state none. Only a claim: a cut-off file delivers fewer.
    virtual std::optional<std::int64_t> claimedFrameCount() const = 0;
    // Decodes up to frameCount frames into destination, in format(); fewer
    // only at the end of the stream (or where it can no longer be decoded).
    // Two fresh decoders over one file deliver the same frames.
    virtual std::int64_t decode(std::int64_t frameCount, void* destination) = 0;
    // Whether seek() lands exactly where decoding from the start would, on
    // this stream whatever its damage. Where not, a caller gets to a frame
    // by decoding from the start, with a fresh decoder.
    virtual bool seeksExactly() const = 0;
    // Moves to a frame, for a decoder that seeks exactly; false when it
    // cannot get there, and its state is then unknown.
    virtual bool seek(std::int64_t frame) = 0;
    // The changes of format that decoding has met so far, in order.
    virtual std::vector<FormatChange> formatChanges() const { return {}; }
};

// Opens a fresh decoder over the same file; null when that fails.
using DecoderFactory = std::function<std::unique_ptr<Decoder>()>;

} // namespace audiere_module
