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

namespace {

// One textbook code, applied: greedyCode() and expandCode() in one, written
// without branches (which sample's difference clears which comparison is
// anyone's guess, and a mispredicted branch costs more than the whole step).
// Returns the squared error of the output.
inline std::int64_t textbookStep(ChannelState& state, std::int32_t target) {
    const std::int32_t step = kStepTable[state.stepIndex];
    const std::int32_t difference = target - state.predictor;
    const std::int32_t negative = difference >> 31; // 0 or -1
    std::int32_t left = (difference ^ negative) - negative;
    const std::int32_t bit4 = -static_cast<std::int32_t>(left >= step);
    left -= step & bit4;
    const std::int32_t bit2 = -static_cast<std::int32_t>(left >= (step >> 1));
    left -= (step >> 1) & bit2;
    const std::int32_t bit1 = -static_cast<std::int32_t>(left >= (step >> 2));
    const std::int32_t change =
        (step >> 3) + ((step >> 2) & bit1) + ((step >> 1) & bit2) + (step & bit4);
    state.predictor = clampSample(state.predictor + ((change ^ negative) - negative));
    const unsigned magnitude = static_cast<unsigned>((bit4 & 4) | (bit2 & 2) | (bit1 & 1));
    state.stepIndex = clampStepIndex(state.stepIndex + kIndexTable[magnitude]);
    const std::int64_t error = target - state.predictor;
    return error * error;
}

} // namespace

TextbookRun::TextbookRun(const BlockLayout& layout, const std::int16_t* samples,
                         std::int64_t frameCount)
    : layout_(layout), samples_(samples), frameCount_(frameCount),
      blockCount_(layout.blockCountForFrames(frameCount)) {}

void TextbookRun::nextBlock(TextbookChannelBlock* channels) {
    // The channels go through the block side by side: each code waits on
    // the one before it, and the other channel's fills that wait.
    const int channelCount = layout_.channelCount();
    const std::int64_t framesPerBlock = layout_.framesPerBlock();
    const std::int64_t firstFrame = block_ * framesPerBlock;
    const auto frameCount =
        static_cast<int>(std::clamp<std::int64_t>(frameCount_ - firstFrame, 0, framesPerBlock));
    const std::int16_t* samples = samples_ + firstFrame * channelCount;
    std::array<ChannelState, kMaxChannelCount> states{};
    std::array<std::int64_t, kMaxChannelCount> errors{};
    for (int channel = 0; channel < channelCount; ++channel) {
        states[channel] =
            ChannelState{frameCount > 0 ? samples[channel] : 0, stepIndices_[channel]};
        channels[channel].startIndex = states[channel].stepIndex;
    }
    const int codeCount = static_cast<int>(framesPerBlock) - 1;
    if (channelCount == 2) {
        for (int frame = 1; frame < frameCount; ++frame) {
            errors[0] += textbookStep(states[0], samples[2 * frame]);
            errors[1] += textbookStep(states[1], samples[2 * frame + 1]);
        }
    } else {
        for (int frame = 1; frame < frameCount; ++frame)
            errors[0] += textbookStep(states[0], samples[frame]);
    }
    // The silence that pads a short block moves the step index on too (only
    // the last block of a track is short, so nothing reads it, but the run
    // stays the encoder's).
    for (int frame = std::max(frameCount, 1); frame <= codeCount; ++frame)
        for (int channel = 0; channel < channelCount; ++channel)
            textbookStep(states[channel], 0);
    for (int channel = 0; channel < channelCount; ++channel) {
        channels[channel].squaredError = errors[channel];
        stepIndices_[channel] = states[channel].stepIndex;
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
