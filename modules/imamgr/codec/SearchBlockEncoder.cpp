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
        // The textbook encodings from every start, on the frames the track
        // has, against the search's error there: those of the ranking are
        // carried on when they covered track frames only.
        std::int64_t searchError = 0;
        int startIndex = trellis_.search(targets_, startIndices_, codes_, frameCount, searchError);
        if (frameCount < settings_.startProbeFrameCount) {
            greedy_.start(targets_[0]);
            greedy_.advance(targets_, 1, frameCount, searchError);
        } else {
            greedy_.advance(targets_, settings_.startProbeFrameCount, frameCount, searchError);
        }
        const GreedyFromEveryStart::Best greedy = greedy_.best();
        if (greedy.startIndex >= 0 && greedy.squaredError < searchError) {
            startIndex = greedy.startIndex;
            encodeGreedyFrom(targets_, startIndex, codes_);
            ++fallbackCount_;
        }
        ++channelBlockCount_;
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
    greedy_.start(targets_[0]);
    greedy_.advanceEach(targets_, 1, settings_.startProbeFrameCount);
    std::array<std::int64_t, kStepIndexCount> probeErrors{};
    for (int index = 0; index < kStepIndexCount; ++index)
        probeErrors[index] = greedy_.errorFrom(index);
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
