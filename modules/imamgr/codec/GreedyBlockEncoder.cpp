/*
 * Encodes tracks one sample at a time with the code nearest at hand, and measures the error that
 * this leaves. GreedyBlockEncoder writes real blocks, choosing each code with greedyCode() and
 * following it with expandCode(). TextbookRun makes the same choices through textbookStep() but
 * keeps only start indices and squared errors. Both carry the step index of each channel from
 * block to block, so blocks must be taken in track order, and a change to the code choice must be
 * made in both paths.
 */
#include "modules/imamgr/codec/GreedyBlockEncoder.h"

#include "modules/imamgr/codec/BlockFormat.h"
#include "modules/imamgr/codec/ImaTables.h"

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
    // With step 16 and difference -29, the sign gives 8, then 29 >= 16 gives 4 and leaves 13, 13
    // >= 8 gives 2 and leaves 5, and 5 >= 4 gives 1: code 15.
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

GreedyBlockEncoder::GreedyBlockEncoder(const BlockLayout& layout) : layout_(layout) {}

void GreedyBlockEncoder::encodeBlock(const std::int16_t* samples, int frameCount,
                                     std::uint8_t* block) {
    const int channelCount = layout_.channelCount();
    const int codeCount = layout_.framesPerBlock() - 1;
    std::vector<std::uint8_t> codes(static_cast<std::size_t>(codeCount));
    for (int channel = 0; channel < channelCount; ++channel) {
        auto sampleAt = [&](int frame) -> std::int32_t {
            return frame < frameCount ? samples[frame * channelCount + channel] : 0;
        };
        // The predictor starts at the exact first sample, which the header stores, so every block
        // can be decoded without the one before it.
        ChannelState state{sampleAt(0), stepIndices_[channel]};
        writeChannelHeader(layout_, block, channel, static_cast<std::int16_t>(state.predictor),
                           state.stepIndex);
        for (int i = 0; i < codeCount; ++i) {
            codes[i] = greedyCode(sampleAt(i + 1), state.predictor, state.stepIndex);
            // Advances to the value a decoder will have, not to the true sample, so the next code
            // also corrects the error of this one. Predicting from the input instead would let
            // errors pile up.
            expandCode(state, codes[i]);
        }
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
    // The sign as a mask: XOR with it and then subtracting it negates when it is -1 and changes
    // nothing when it is 0. For -29 that is 28 + 1 = 29.
    const std::int32_t negative = difference >> 31; // 0 or -1
    std::int32_t left = (difference ^ negative) - negative;
    // Negating the comparison gives a mask of all ones or all zeros, so the subtraction below
    // happens or not without a jump.
    const std::int32_t bit4 = -static_cast<std::int32_t>(left >= step);
    left -= step & bit4;
    const std::int32_t bit2 = -static_cast<std::int32_t>(left >= (step >> 1));
    left -= (step >> 1) & bit2;
    const std::int32_t bit1 = -static_cast<std::int32_t>(left >= (step >> 2));
    // The step >> 3 is added whatever the code, so even a difference of 0 moves the predictor.
    // With step 16 and difference -29 all three masks are set: 2 + 4 + 8 + 16 = 30, and the
    // predictor falls by 30, an error of 1.
    const std::int32_t change =
        (step >> 3) + ((step >> 2) & bit1) + ((step >> 1) & bit2) + (step & bit4);
    state.predictor = clampSample(state.predictor + ((change ^ negative) - negative));
    const unsigned magnitude = static_cast<unsigned>((bit4 & 4) | (bit2 & 2) | (bit1 & 1));
    // The table is indexed without the sign bit, since only the size of the change steers the
    // step.
    state.stepIndex = clampStepIndex(state.stepIndex + kIndexTable[magnitude]);
    // Widened before squaring: a difference can reach 65535, whose square does not fit in 32
    // signed bits.
    const std::int64_t error = target - state.predictor;
    return error * error;
}

} // namespace

// Only the pointer is kept, so the samples must outlive the run.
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
    // Full blocks get framesPerBlock and the last one what remains: 2500 frames at 1017 per block
    // leave 466 for the third. Past the end it is 0, and no sample is read.
    const auto frameCount =
        static_cast<int>(std::clamp<std::int64_t>(frameCount_ - firstFrame, 0, framesPerBlock));
    const std::int16_t* samples = samples_ + firstFrame * channelCount;
    std::array<ChannelState, kMaxChannelCount> states{};
    std::array<std::int64_t, kMaxChannelCount> errors{};
    for (int channel = 0; channel < channelCount; ++channel) {
        states[channel] =
            ChannelState{frameCount > 0 ? samples[channel] : 0, stepIndices_[channel]};
        // Noted before any code is applied, because the loops below change the index.
        channels[channel].startIndex = states[channel].stepIndex;
    }
    if (channelCount == 2) {
        // Starts at frame 1: the header holds frame 0 exactly, so it adds no error.
        for (int frame = 1; frame < frameCount; ++frame) {
            errors[0] += textbookStep(states[0], samples[2 * frame]);
            errors[1] += textbookStep(states[1], samples[2 * frame + 1]);
        }
    } else {
        for (int frame = 1; frame < frameCount; ++frame)
            errors[0] += textbookStep(states[0], samples[frame]);
    }
    // The encoder goes on through the silence that pads a short block, but
    // only the last block of a track is short: nothing reads where it ends.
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
    // Sized up front, since nextBlock() writes through a bare pointer. Channel c of block b lands
    // at b * channelCount + c.
    std::vector<TextbookChannelBlock> channels(
        static_cast<std::size_t>(run.blockCount() * layout.channelCount()));
    for (std::int64_t block = 0; block < run.blockCount(); ++block)
        run.nextBlock(channels.data() + block * layout.channelCount());
    return channels;
}

} // namespace veltrane::ima
