// The encoder our files are made with. It chooses each block's codes by a
// search over the decoder's states that minimises the squared error of what
// the decoder will output (see StepTrellis.h), and it starts each block at
// the step index that serves the block best instead of the one the previous
// block ended with, which keeps blocks independent of one another.
//
// The search prunes, so on some signal it could lose to the textbook
// encoder. It never does: each channel of each block keeps whichever has
// the smaller error, the search's codes or the textbook encoder's. Within a
// track that is the textbook encoder run through the track (TextbookRun,
// which costs a few per cent of the search); a block given on its own is
// measured against the best textbook encoding of it from any starting step
// index (see GreedyFromEveryStart.h), which also covers whatever step index
// a textbook encoder might have carried into it.
#pragma once

#include "modules/imamgr/codec/BlockLayout.h"
#include "modules/imamgr/codec/GreedyBlockEncoder.h"
#include "modules/imamgr/codec/GreedyFromEveryStart.h"
#include "modules/imamgr/codec/StepTrellis.h"

#include <array>
#include <cstdint>
#include <vector>

namespace veltrane::ima {

struct SearchSettings {
    TrellisSettings trellis;
    // Starting step indices that enter the search for each block and
    // channel: the best ones by a quick textbook encoding of the block's first
    // startProbeFrameCount frames from each of the 89.
    int startIndexCount = 4;
    int startProbeFrameCount = 16;
    // The build of the vector kernels to run (every one gives the same
    // blocks), or the fastest where the processor does not run this one.
    KernelSet kernels = fastestKernelSet();
};

class SearchBlockEncoder {
public:
    // Settings out of range are brought into range. Allocates the working
    // memory for one block (may throw std::bad_alloc); encoding allocates
    // nothing.
    explicit SearchBlockEncoder(const BlockLayout& layout, const SearchSettings& settings = {});

    // Encodes frameCount interleaved frames (1..framesPerBlock) into one block
    // of blockByteLength bytes. A short last block is padded with silence:
    // the player then fades from the track's last sample into the silence
    // that follows the track anyway, where holding the last sample would
    // leave a constant offset that ends in a click when playback stops.
    void encodeBlock(const std::int16_t* samples, int frameCount, std::uint8_t* block);
    // The same for a block of a track, given what the textbook encoder run
    // through the track made of each of its channels.
    void encodeBlock(const std::int16_t* samples, int frameCount, std::uint8_t* block,
                     const TextbookChannelBlock* textbook);

    const SearchSettings& settings() const { return settings_; }

    // Channels of blocks encoded so far, and how many of them kept the
    // textbook encoding because the search's was worse.
    std::int64_t channelBlockCount() const { return channelBlockCount_; }
    std::int64_t fallbackCount() const { return fallbackCount_; }

private:
    void chooseStartIndices(int channel);
    // The best textbook encoding of each channel of the block from any start
    // that the search's error does not bound away.
    void bestFromEveryStart(int frameCount,
                            const std::array<std::int64_t, kMaxChannelCount>& searchErrors,
                            std::array<GreedyFromEveryStart::Best, kMaxChannelCount>& best);

    BlockLayout layout_;
    SearchSettings settings_;
    // One per channel: a stereo block's channels are searched side by side.
    std::array<StepTrellis, kMaxChannelCount> trellises_;
    // Per channel of the block: its samples, its codes (framesPerBlock - 1)
    // and the textbook encodings of it.
    std::array<std::vector<std::int32_t>, kMaxChannelCount> targets_;
    std::array<std::vector<std::uint8_t>, kMaxChannelCount> codes_;
    std::array<GreedyFromEveryStart, kMaxChannelCount> greedy_;
    std::array<std::vector<int>, kMaxChannelCount> startIndices_;
    std::int64_t channelBlockCount_ = 0;
    std::int64_t fallbackCount_ = 0;
};

} // namespace veltrane::ima
