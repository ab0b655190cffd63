#include "modules/imamgr/codec/GreedyFromEveryStart.h"

#include "modules/imamgr/codec/GreedyBlockEncoder.h"
#include "modules/imamgr/codec/KernelEntries.h"

#include <algorithm>

namespace veltrane::ima {

namespace {

// Duplicates are looked for after 2, 4, 8 ... frames and then every 64:
// meanwhile a duplicate costs its own lane's work and nothing more, since it
// goes on alike, and most encodings meet early.
constexpr int kFramesBetweenLateMerges = 64;

bool timeToMerge(int frameCount) {
    return (frameCount & (frameCount - 1)) == 0 || frameCount % kFramesBetweenLateMerges == 0;
}

// The frame count after frame at which duplicates are next looked for, or
// frameEnd.
int nextMerge(int frame, int frameEnd) {
    int next = frame + 1;
    while (next < frameEnd && !timeToMerge(next))
        ++next;
    return next;
}

} // namespace

GreedyFromEveryStart::GreedyFromEveryStart(KernelSet kernels)
    : encodeFrames_(kernelEntries(kernels).encodeFrames) {}

void GreedyFromEveryStart::start(std::int32_t firstSample) {
    // The lanes past the 89 start at the largest index, like a real one.
    for (int lane = 0; lane < greedy::kLaneCount; ++lane) {
        lanes_.predictors[lane] = firstSample;
        lanes_.stepIndices[lane] = std::min(lane, kMaxStepIndex);
        lanes_.squaredErrors[lane] = 0;
        startIndices_[lane] = lanes_.stepIndices[lane];
    }
    count_ = kStepIndexCount;
}

void GreedyFromEveryStart::advanceEach(std::span<const std::int32_t> targets, int frameBegin,
                                       int frameEnd) {
    if (frameBegin < frameEnd)
        encodeFrames_(lanes_, count_, targets.data() + frameBegin, nullptr, 0, nullptr,
                      frameEnd - frameBegin);
}

void GreedyFromEveryStart::advance(std::span<const std::int32_t> targets, int frameBegin,
                                   int frameEnd, std::int64_t bound) {
    mergeAndDrop(bound);
    for (int frame = frameBegin; frame < frameEnd && count_ > 0;) {
        const int next = nextMerge(frame, frameEnd);
        encodeFrames_(lanes_, count_, targets.data() + frame, nullptr, 0, nullptr, next - frame);
        mergeAndDrop(bound);
        frame = next;
    }
}

void GreedyFromEveryStart::advanceSideBySide(GreedyFromEveryStart& first,
                                             std::span<const std::int32_t> firstTargets,
                                             std::int64_t firstBound, GreedyFromEveryStart& second,
                                             std::span<const std::int32_t> secondTargets,
                                             std::int64_t secondBound, int frameBegin,
                                             int frameEnd) {
    first.mergeAndDrop(firstBound);
    second.mergeAndDrop(secondBound);
    for (int frame = frameBegin; frame < frameEnd && first.count_ + second.count_ > 0;) {
        const int next = nextMerge(frame, frameEnd);
        first.encodeFrames_(first.lanes_, first.count_, firstTargets.data() + frame, &second.lanes_,
                            second.count_, secondTargets.data() + frame, next - frame);
        first.mergeAndDrop(firstBound);
        second.mergeAndDrop(secondBound);
        frame = next;
    }
}

void GreedyFromEveryStart::mergeAndDrop(std::int64_t bound) {
    if (++merge_ == 0) { // after 2^32 merges the marks start again
        mergeSlots_.fill(MergeSlot{});
        merge_ = 1;
    }
    // The encodings kept, each in the slot of its (predictor, step index):
    // of those that meet, the one with least error goes on (the one that
    // started at the lower index, between equals). They go on in the order
    // in which their slots were first filled.
    std::array<int, greedy::kLaneCount> filled;
    int mergedCount = 0;
    for (int lane = 0; lane < count_; ++lane) {
        if (static_cast<std::int64_t>(lanes_.squaredErrors[lane]) >= bound)
            continue;
        const auto key = static_cast<std::uint32_t>(lanes_.predictors[lane] + 32768) << 7 |
                         static_cast<std::uint32_t>(lanes_.stepIndices[lane]);
        int slot = static_cast<int>((key * 0x9e3779b1u) >> 24);
        while (mergeSlots_[slot].merge == merge_ && mergeSlots_[slot].key != key)
            slot = (slot + 1) % kMergeSlotCount;
        MergeSlot& kept = mergeSlots_[slot];
        if (kept.merge != merge_) {
            kept = MergeSlot{merge_, key, lane};
            filled[mergedCount++] = slot;
        } else if (lanes_.squaredErrors[lane] < lanes_.squaredErrors[kept.lane] ||
                   (lanes_.squaredErrors[lane] == lanes_.squaredErrors[kept.lane] &&
                    startIndices_[lane] < startIndices_[kept.lane])) {
            kept.lane = lane;
        }
    }
    greedy::Lanes merged;
    std::array<std::int32_t, greedy::kLaneCount> mergedStarts;
    for (int i = 0; i < mergedCount; ++i) {
        const int lane = mergeSlots_[filled[i]].lane;
        merged.predictors[i] = lanes_.predictors[lane];
        merged.stepIndices[i] = lanes_.stepIndices[lane];
        merged.squaredErrors[i] = lanes_.squaredErrors[lane];
        mergedStarts[i] = startIndices_[lane];
    }
    count_ = mergedCount;
    std::copy_n(merged.predictors, count_, lanes_.predictors);
    std::copy_n(merged.stepIndices, count_, lanes_.stepIndices);
    std::copy_n(merged.squaredErrors, count_, lanes_.squaredErrors);
    std::copy_n(mergedStarts.begin(), count_, startIndices_.begin());
    // The rest of the last vector is worked on too: give it harmless values.
    for (int lane = count_; lane < (count_ + greedy::kLanes - 1) / greedy::kLanes * greedy::kLanes;
         ++lane) {
        lanes_.predictors[lane] = 0;
        lanes_.stepIndices[lane] = 0;
    }
}

GreedyFromEveryStart::Best GreedyFromEveryStart::best() const {
    Best best;
    for (int lane = 0; lane < count_; ++lane) {
        const auto squaredError = static_cast<std::int64_t>(lanes_.squaredErrors[lane]);
        if (best.startIndex < 0 || squaredError < best.squaredError ||
            (squaredError == best.squaredError && startIndices_[lane] < best.startIndex))
            best = Best{startIndices_[lane], squaredError};
    }
    return best;
}

void encodeGreedyFrom(std::span<const std::int32_t> targets, int startIndex,
                      std::span<std::uint8_t> codes) {
    ChannelState state{targets[0], startIndex};
    for (std::size_t i = 0; i < codes.size(); ++i) {
        codes[i] = greedyCode(targets[i + 1], state.predictor, state.stepIndex);
        expandCode(state, codes[i]);
    }
}

} // namespace veltrane::ima
