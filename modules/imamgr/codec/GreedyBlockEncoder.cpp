#include "GreedyBlockEncoder.h"

#include "BlockFormat.h"
#include "ImaTables.h"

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
        ChannelState state{sampleAt(0), stepIndices_[channel]};
        writeChannelHeader(layout_, block, channel, static_cast<std::int16_t>(state.predictor),
                           state.stepIndex);
        for (int i = 0; i < codeCount; ++i) {
            codes[i] = greedyCode(sampleAt(i + 1), state.predictor, state.stepIndex);
            expandCode(state, codes[i]);
        }
        stepIndices_[channel] = state.stepIndex;
        packChannelCodes(layout_, block, channel, codes.data());
    }
    clearUnusedBytes(layout_, block);
}

} // namespace veltrane::ima
