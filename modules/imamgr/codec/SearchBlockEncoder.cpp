#include "modules/imamgr/codec/SearchBlockEncoder.h"

#include "modules/imamgr/codec/BlockFormat.h"
#include "modules/imamgr/codec/ImaTables.h"

#include <algorithm>
#include <array>

namespace veltrane::ima {

SearchBlockEncoder::SearchBlockEncoder(const BlockLayout& layout, const SearchSettings& settings)
    : layout_(layout), settings_(settings),
      trellises_{StepTrellis(layout.framesPerBlock(), settings.trellis, settings.kernels),
                 StepTrellis(layout.channelCount() > 1 ? layout.framesPerBlock() : 1,
                             settings.trellis, settings.kernels)},
      greedy_{GreedyFromEveryStart(settings.kernels), GreedyFromEveryStart(settings.kernels)} {
    if (!processorRuns(settings_.kernels))
        settings_.kernels = fastestKernelSet();
    settings_.startIndexCount = std::clamp(settings_.startIndexCount, 1, kStepIndexCount);
    settings_.startProbeFrameCount =
        std::clamp(settings_.startProbeFrameCount, 2, layout_.framesPerBlock());
    for (auto& targets : targets_)
        targets.resize(static_cast<std::size_t>(layout_.framesPerBlock()));
    for (auto& codes : codes_)
        codes.resize(static_cast<std::size_t>(layout_.framesPerBlock() - 1));
    for (auto& startIndices : startIndices_)
        startIndices.resize(static_cast<std::size_t>(settings_.startIndexCount));
}

void SearchBlockEncoder::encodeBlock(const std::int16_t* samples, int frameCount,
                                     std::uint8_t* block) {
    encodeBlock(samples, frameCount, block, nullptr);
}

void SearchBlockEncoder::encodeBlock(const std::int16_t* samples, int frameCount,
                                     std::uint8_t* block, const TextbookChannelBlock* textbook) {
    const int channelCount = layout_.channelCount();
    frameCount = std::clamp(frameCount, 0, layout_.framesPerBlock());
    std::array<int, kMaxChannelCount> startIndices{};
    std::array<std::int64_t, kMaxChannelCount> searchErrors{};
    for (int channel = 0; channel < channelCount; ++channel) {
        std::vector<std::int32_t>& targets = targets_[channel];
        for (int frame = 0; frame < frameCount; ++frame)
            targets[frame] = samples[frame * channelCount + channel];
        std::fill(targets.begin() + frameCount, targets.end(), 0);
        chooseStartIndices(channel);
    }
    if (channelCount == 2) {
        StepTrellis::Job jobs[2];
        for (int channel = 0; channel < 2; ++channel)
            jobs[channel] = StepTrellis::Job{targets_[channel], startIndices_[channel],
                                             codes_[channel], frameCount};
        StepTrellis::searchSideBySide(trellises_[0], jobs[0], trellises_[1], jobs[1]);
        for (int channel = 0; channel < 2; ++channel) {
            startIndices[channel] = jobs[channel].startIndex;
            searchErrors[channel] = jobs[channel].squaredError;
        }
    } else {
        startIndices[0] = trellises_[0].search(targets_[0], startIndices_[0], codes_[0], frameCount,
                                               searchErrors[0]);
    }

    // The textbook encoding to beat, per channel: the track's own where the
    // block belongs to one, or else the best from every start.
    std::array<GreedyFromEveryStart::Best, kMaxChannelCount> greedy{};
    if (textbook) {
        for (int channel = 0; channel < channelCount; ++channel)
            greedy[channel] = GreedyFromEveryStart::Best{textbook[channel].startIndex,
                                                         textbook[channel].squaredError};
    } else {
        bestFromEveryStart(frameCount, searchErrors, greedy);
    }

    for (int channel = 0; channel < channelCount; ++channel) {
        if (greedy[channel].startIndex >= 0 &&
            greedy[channel].squaredError < searchErrors[channel]) {
            startIndices[channel] = greedy[channel].startIndex;
            encodeGreedyFrom(targets_[channel], greedy[channel].startIndex, codes_[channel]);
            ++fallbackCount_;
        }
        ++channelBlockCount_;
        writeChannelHeader(layout_, block, channel, static_cast<std::int16_t>(targets_[channel][0]),
                           startIndices[channel]);
        packChannelCodes(layout_, block, channel, codes_[channel].data());
    }
    clearUnusedBytes(layout_, block);
}

void SearchBlockEncoder::bestFromEveryStart(
    int frameCount, const std::array<std::int64_t, kMaxChannelCount>& searchErrors,
    std::array<GreedyFromEveryStart::Best, kMaxChannelCount>& best) {
    // The textbook encodings from every start, on the frames the track has,
    // against the search's error there: those of the ranking are carried on
    // when they covered track frames only. The channels go side by side, so
    // that the processor works on one while the other waits for its step.
    const int channelCount = layout_.channelCount();
    int frameBegin = settings_.startProbeFrameCount;
    if (frameCount < frameBegin) {
        frameBegin = 1;
        for (int channel = 0; channel < channelCount; ++channel)
            greedy_[channel].start(targets_[channel][0]);
    }
    if (channelCount == 2)
        GreedyFromEveryStart::advanceSideBySide(greedy_[0], targets_[0], searchErrors[0],
                                                greedy_[1], targets_[1], searchErrors[1],
                                                frameBegin, frameCount);
    else
        greedy_[0].advance(targets_[0], frameBegin, frameCount, searchErrors[0]);
    for (int channel = 0; channel < channelCount; ++channel)
        best[channel] = greedy_[channel].best();
}

void SearchBlockEncoder::chooseStartIndices(int channel) {
    // The step adapts within a few dozen samples whatever it starts at, so
    // the start only decides how well the block's beginning is served: a
    // textbook encoding of that beginning from every index ranks them well
    // enough, for a small part of the search's own work.
    GreedyFromEveryStart& greedy = greedy_[channel];
    greedy.start(targets_[channel][0]);
    greedy.advanceEach(targets_[channel], 1, settings_.startProbeFrameCount);
    std::array<std::int64_t, kStepIndexCount> probeErrors{};
    for (int index = 0; index < kStepIndexCount; ++index)
        probeErrors[index] = greedy.errorFrom(index);
    std::array<int, kStepIndexCount> order{};
    for (int index = 0; index < kStepIndexCount; ++index)
        order[index] = index;
    std::partial_sort(
        order.begin(), order.begin() + settings_.startIndexCount, order.end(), [&](int a, int b) {
            return probeErrors[a] != probeErrors[b] ? probeErrors[a] < probeErrors[b] : a < b;
        });
    std::copy_n(order.begin(), settings_.startIndexCount, startIndices_[channel].begin());
}

} // namespace veltrane::ima
