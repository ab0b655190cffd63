// One open decoding session over a file: the common face of the libsndfile
// and the libmpg123 back ends.
#pragma once

#include "audiere.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace audiere_module {

struct StreamFormat {
    int channelCount;
    int sampleRate; // Hz
    audiere::SampleFormat sampleFormat;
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
    virtual std::int64_t decode(std::int64_t frameCount, void* destination) = 0;
    // Moves to a frame; false when the decoder cannot get there.
    virtual bool seek(std::int64_t frame) = 0;
    // Moves back to the first frame, after any seek, even a failed one;
    // false when the decoder cannot, and a fresh one must be opened.
    virtual bool rewind() = 0;
};

// Opens a fresh decoder over the same file; null when that fails.
using DecoderFactory = std::function<std::unique_ptr<Decoder>()>;

} // namespace audiere_module
