#include "SearchBlockEncoder.h"

#include "BlockFormat.h"
#include "GreedyBlockEncoder.h"
#include "ImaTables.h"

#include <algorithm>
#include <array>

namespace veltrane::ima {

SearchBlockEncoder::SearchBlockEncoder(const BlockLayout& layout, const SearchSettings& settings)
    : layout_(layout), settings_(settings), trellis_(layout.framesPerBlock(), settings.trellis) {
    settings_.startIndexCount = std::clamp(settings_.startIndexCount, 1, kStepIndexCount);
    settings_.startProbeFrameCount =
        std::clamp(settings_.startProbeFrameCount, 2, layout_.framesPerBlock());
    targets_.resize(static_cast<std::size_t>(layout_.framesPerBlock()));
    codes_.resize(static_cast<std::size_t>(layout_.framesPerBlock() - 1));
    startIndices_.resize(static_cast<std::size_t>(settings_.startIndexCount));
}

void SearchBlockEncoder::encodeBlock(const std::int16_t* samples, int frameCount,
                                     std::uint8_t* block) {
    const int channelCount = layout_.channelCount();
    frameCount = std::clamp(frameCount, 0, layout_.framesPerBlock());
    for (int channel = 0; channel < channelCount; ++channel) {
        for (int frame = 0; frame < frameCount; ++frame)
            targets_[frame] = samples[frame * channelCount + channel];
        std::fill(targets_.begin() + frameCount, targets_.end(), 0);
        chooseStartIndices();
        const int startIndex = trellis_.search(targets_, startIndices_, codes_);
        writeChannelHeader(layout_, block, channel, static_cast<std::int16_t>(targets_[0]),
                           startIndex);
        packChannelCodes(layout_, block, channel, codes_.data());
    }
    clearUnusedBytes(layout_, block);
}

void SearchBlockEncoder::chooseStartIndices() {
    // The step adapts within a few dozen samples whatever it starts at, so
    // the start only decides how well the block's beginning is served: a
    // textbook encoding of that beginning from every index ranks them well
    // enough, for a small part of the search's own work.
    std::array<std::int64_t, kStepIndexCount> probeErrors{};
    for (int index = 0; index < kStepIndexCount; ++index) {
        ChannelState state{targets_[0], index};
        std::int64_t squaredError = 0;
        for (int frame = 1; frame < settings_.startProbeFrameCount; ++frame) {
            const std::int32_t target = targets_[frame];
            const std::int32_t error =
                target - expandCode(state, greedyCode(target, state.predictor, state.stepIndex));
            squaredError += static_cast<std::int64_t>(error) * error;
        }
        probeErrors[index] = squaredError;
    }
    std::array<int, kStepIndexCount> order{};
    for (int index = 0; index < kStepIndexCount; ++index)
        order[index] = index;
    std::partial_sort(
        order.begin(), order.begin() + settings_.startIndexCount, order.end(), [&](int a, int b) {
            return probeErrors[a] != probeErrors[b] ? probeErrors[a] < probeErrors[b] : a < b;
        });
    std::copy_n(order.begin(), settings_.startIndexCount, startIndices_.begin());
}

} // namespace veltrane::ima
