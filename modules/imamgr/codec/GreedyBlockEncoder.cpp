#include "GreedyBlockEncoder.h"

#include "BlockFormat.h"
#include "ImaTables.h"

#include <algorithm>
#include <vector>

namespace veltrane::ima {

std::uint8_t greedyCode(std::int32_t target, std::int32_t predictor, std::int32_t stepIndex) {
    std::int32_t step = kStepTable[stepIndex];
    std::int32_t difference = target - predictor;
    std::uint8_t code = 0;
    if (difference < 0) {
        code = 8;
        difference = -difference;
    }
    if (difference >= step) {
        code |= 4;
        difference -= step;
    }
    step >>= 1;
    if (difference >= step) {
        code |= 2;
        difference -= step;
    }
    step >>= 1;
    if (difference >= step)
        code |= 1;
    return code;
}

namespace {

// The textbook encoding of one channel of a block of frameCount interleaved
// frames (the rest of a full block is silence), from state, which it leaves
// at the block's end; writes its codes where codes is given. Returns the
// squared error over the frames the block has after its first.
std::int64_t encodeChannel(const BlockLayout& layout, const std::int16_t* samples, int frameCount,
                           int channel, ChannelState& state, std::uint8_t* codes) {
    const int channelCount = layout.channelCount();
    const int codeCount = layout.framesPerBlock() - 1;
    const int trackFrameCount = std::min(frameCount, codeCount + 1);
    std::int64_t squaredError = 0;
    int frame = 1;
    for (; frame < trackFrameCount; ++frame) {
        const std::int32_t target = samples[frame * channelCount + channel];
        const std::uint8_t code = greedyCode(target, state.predictor, state.stepIndex);
        const std::int32_t error = target - expandCode(state, code);
        squaredError += static_cast<std::int64_t>(error) * error;
        if (codes)
            codes[frame - 1] = code;
    }
    for (; frame <= codeCount; ++frame) {
        const std::uint8_t code = greedyCode(0, state.predictor, state.stepIndex);
        expandCode(state, code);
        if (codes)
            codes[frame - 1] = code;
    }
    return squaredError;
}

} // namespace

GreedyBlockEncoder::GreedyBlockEncoder(const BlockLayout& layout) : layout_(layout) {}

void GreedyBlockEncoder::encodeBlock(const std::int16_t* samples, int frameCount,
                                     std::uint8_t* block) {
    const int channelCount = layout_.channelCount();
    std::vector<std::uint8_t> codes(static_cast<std::size_t>(layout_.framesPerBlock() - 1));
    for (int channel = 0; channel < channelCount; ++channel) {
        ChannelState state{frameCount > 0 ? samples[channel] : 0, stepIndices_[channel]};
        writeChannelHeader(layout_, block, channel, static_cast<std::int16_t>(state.predictor),
                           state.stepIndex);
        encodeChannel(layout_, samples, frameCount, channel, state, codes.data());
        stepIndices_[channel] = state.stepIndex;
        packChannelCodes(layout_, block, channel, codes.data());
    }
    clearUnusedBytes(layout_, block);
}

TextbookRun::TextbookRun(const BlockLayout& layout, const std::int16_t* samples,
                         std::int64_t frameCount)
    : layout_(layout), samples_(samples), frameCount_(frameCount),
      blockCount_(layout.blockCountForFrames(frameCount)) {}

void TextbookRun::nextBlock(TextbookChannelBlock* channels) {
    const std::int64_t framesPerBlock = layout_.framesPerBlock();
    const std::int64_t firstFrame = block_ * framesPerBlock;
    const auto frameCount =
        static_cast<int>(std::clamp<std::int64_t>(frameCount_ - firstFrame, 0, framesPerBlock));
    const std::int16_t* samples = samples_ + firstFrame * layout_.channelCount();
    for (int channel = 0; channel < layout_.channelCount(); ++channel) {
        ChannelState state{frameCount > 0 ? samples[channel] : 0, stepIndices_[channel]};
        channels[channel].startIndex = state.stepIndex;
        channels[channel].squaredError =
            encodeChannel(layout_, samples, frameCount, channel, state, nullptr);
        stepIndices_[channel] = state.stepIndex;
    }
    ++block_;
}

std::vector<TextbookChannelBlock> textbookChannelBlocks(const BlockLayout& layout,
                                                        const std::int16_t* samples,
                                                        std::int64_t frameCount) {
    TextbookRun run(layout, samples, frameCount);
    std::vector<TextbookChannelBlock> channels(
        static_cast<std::size_t>(run.blockCount() * layout.channelCount()));
    for (std::int64_t block = 0; block < run.blockCount(); ++block)
        run.nextBlock(channels.data() + block * layout.channelCount());
    return channels;
}

} // namespace veltrane::ima
