// The textbook IMA ADPCM encoder, kept as the yardstick for the search
// encoder: each code is the one the classic comparison ladder gives for the
// current sample alone, and the step index runs on from one block into the
// next, as stream encoders of this format usually do.
#pragma once

#include "modules/imamgr/codec/BlockLayout.h"

#include <array>
#include <cstdint>
#include <vector>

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

// What the textbook encoder makes of one channel of one block of a track: the
// step index it starts the block at and the squared error of its output over
// the track's frames in the block (after the first, which the header holds).
struct TextbookChannelBlock {
    std::int32_t startIndex = 0;
    std::int64_t squaredError = 0;
};

// The textbook encoder run through a track block by block, keeping only what
// the search encoder measures itself against (TextbookChannelBlock): much
// quicker than encoding the track, and the same step indices and errors as
// GreedyBlockEncoder gives.
class TextbookRun {
public:
    // samples: frameCount interleaved frames of layout.channelCount() channels.
    TextbookRun(const BlockLayout& layout, const std::int16_t* samples, std::int64_t frameCount);
    // The blocks of the track (layout.blockCountForFrames(frameCount)).
    std::int64_t blockCount() const { return blockCount_; }
    // The next block's channels, layout.channelCount() of them.
    void nextBlock(TextbookChannelBlock* channels);

private:
    BlockLayout layout_;
    const std::int16_t* samples_;
    std::int64_t frameCount_;
    std::int64_t blockCount_;
    std::int64_t block_ = 0;
    std::array<std::int32_t, kMaxChannelCount> stepIndices_{};
};

// The whole run of a track at once: blockCount() * channelCount() entries,
// block by block.
std::vector<TextbookChannelBlock> textbookChannelBlocks(const BlockLayout& layout,
                                                        const std::int16_t* samples,
                                                        std::int64_t frameCount);

// The textbook code for one sample: the sign, then the step, half and quarter
// step compared against what is left of the difference.
std::uint8_t greedyCode(std::int32_t target, std::int32_t predictor, std::int32_t stepIndex);

} // namespace veltrane::ima
