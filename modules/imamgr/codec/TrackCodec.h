// Whole runs of blocks: a track is encoded block by block, and since blocks
// are independent of one another (for the search encoder) any range of them
// can be encoded on its own, which is how the work is shared between threads.
#pragma once

#include "modules/imamgr/codec/BlockFormat.h"
#include "modules/imamgr/codec/BlockLayout.h"
#include "modules/imamgr/codec/GreedyBlockEncoder.h"
#include "modules/imamgr/codec/SearchBlockEncoder.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace veltrane::ima {

// Encodes blocks [firstBlock, endBlock) of a track of frameCount interleaved
// frames into blocks, which points at the track's first block. Encoder is a
// SearchBlockEncoder or a GreedyBlockEncoder (the latter only from block 0 on).
// The search encoder measures each block against textbook, what the textbook
// encoder run through the track made of it (textbookChannelBlocks()), where
// that is given, and else against the best textbook encoding from any start.
template <typename Encoder>
void encodeBlockRange(Encoder& encoder, const BlockLayout& layout, const std::int16_t* samples,
                      std::int64_t frameCount, std::int64_t firstBlock, std::int64_t endBlock,
                      std::uint8_t* blocks, const TextbookChannelBlock* textbook = nullptr) {
    const std::int64_t framesPerBlock = layout.framesPerBlock();
    for (std::int64_t block = firstBlock; block < endBlock; ++block) {
        const std::int64_t firstFrame = block * framesPerBlock;
        const auto blockFrameCount =
            static_cast<int>(std::min(framesPerBlock, frameCount - firstFrame));
        const std::int16_t* blockSamples = samples + firstFrame * layout.channelCount();
        std::uint8_t* out = blocks + block * layout.blockByteLength();
        if constexpr (std::is_same_v<Encoder, SearchBlockEncoder>) {
            if (textbook) {
                encoder.encodeBlock(blockSamples, blockFrameCount, out,
                                    textbook + block * layout.channelCount());
                continue;
            }
        }
        encoder.encodeBlock(blockSamples, blockFrameCount, out);
    }
}

// The search encoder through a whole track on this thread: the textbook run
// first, then every block.
inline void encodeTrackOnThisThread(SearchBlockEncoder& encoder, const BlockLayout& layout,
                                    const std::int16_t* samples, std::int64_t frameCount,
                                    std::uint8_t* blocks) {
    const std::vector<TextbookChannelBlock> textbook =
        textbookChannelBlocks(layout, samples, frameCount);
    encodeBlockRange(encoder, layout, samples, frameCount, 0,
                     layout.blockCountForFrames(frameCount), blocks, textbook.data());
}

// Decodes blockCount whole blocks to blockCount * samplesPerBlock samples.
inline void decodeBlocks(const BlockLayout& layout, const std::uint8_t* blocks,
                         std::int64_t blockCount, std::int16_t* samples) {
    for (std::int64_t block = 0; block < blockCount; ++block)
        decodeBlock(layout, blocks + block * layout.blockByteLength(),
                    samples + block * layout.samplesPerBlock());
}

} // namespace veltrane::ima
