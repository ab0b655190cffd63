// The textbook IMA ADPCM encoder, kept as the yardstick for the search
// encoder: each code is the one the classic comparison ladder gives for the
// current sample alone, and the step index runs on from one block into the
// next, as stream encoders of this format usually do.
#pragma once

#include "BlockLayout.h"

#include <array>
#include <cstdint>

namespace veltrane::ima {

class GreedyBlockEncoder {
public:
    explicit GreedyBlockEncoder(const BlockLayout& layout);

    // Encodes frameCount interleaved frames (1..framesPerBlock) into one block
    // of blockByteLength bytes; frames missing from a full block are silence.
    // Blocks must be given in track order, since the step index carries over.
    void encodeBlock(const std::int16_t* samples, int frameCount, std::uint8_t* block);

private:
    BlockLayout layout_;
    std::array<std::int32_t, kMaxChannelCount> stepIndices_{};
};

// The textbook code for one sample: the sign, then the step, half and quarter
// step compared against what is left of the difference.
std::uint8_t greedyCode(std::int32_t target, std::int32_t predictor, std::int32_t stepIndex);

} // namespace veltrane::ima
