// The textbook encoding of one channel of one block (greedyCode(), code by
// code) from each of the 89 starting step indices at once, with its error.
// It serves the search encoder twice: the errors over a block's first few
// frames rank the starting indices for the search, and for a block given on
// its own, outside a track, the best of all 89 encodings over the whole
// block is the one the search must beat, or else be replaced by. Since a
// block starts afresh from its header, this is at least as good as any
// textbook encoding of the block, also one whose step index runs on from a
// block before it.
//
// Two encodings that reach the same predictor and step index go on alike,
// so only the one with less error so far is kept; and one whose error has
// reached a bound can no longer win, so it is dropped. Most blocks are left
// with a handful of encodings after a few dozen frames.
#pragma once

#include "modules/imamgr/codec/GreedyLanes.h"
#include "modules/imamgr/codec/ImaTables.h"
#include "modules/imamgr/codec/Kernels.h"

#include <array>
#include <cstdint>
#include <span>

namespace veltrane::ima {

class GreedyFromEveryStart {
public:
    // The encodings run the kernels of the set given, or the fastest set
    // where the processor does not run that one.
    explicit GreedyFromEveryStart(KernelSet kernels = fastestKernelSet());

    // Starts the 89 encodings at frame 0, whose sample the header holds.
    void start(std::int32_t firstSample);

    // Encodes frames [frameBegin, frameEnd) of targets (frame 0 is the
    // first sample) in every encoding, keeping all 89 apart.
    void advanceEach(std::span<const std::int32_t> targets, int frameBegin, int frameEnd);

    // The squared error so far of the encoding that started at stepIndex;
    // only until the first advance() merges or drops.
    std::int64_t errorFrom(int stepIndex) const {
        return static_cast<std::int64_t>(lanes_.squaredErrors[stepIndex]);
    }

    // Encodes frames [frameBegin, frameEnd) in every encoding still kept,
    // merging those that meet and dropping those whose error reaches bound.
    void advance(std::span<const std::int32_t> targets, int frameBegin, int frameEnd,
                 std::int64_t bound);

    // advance() on two channels' encodings at once, frame by frame.
    static void advanceSideBySide(GreedyFromEveryStart& first,
                                  std::span<const std::int32_t> firstTargets,
                                  std::int64_t firstBound, GreedyFromEveryStart& second,
                                  std::span<const std::int32_t> secondTargets,
                                  std::int64_t secondBound, int frameBegin, int frameEnd);

    struct Best {
        int startIndex = -1; // -1: every encoding reached the bound
        std::int64_t squaredError = 0;
    };
    Best best() const;

private:
    void mergeAndDrop(std::int64_t bound);

    greedy::FramesFunction encodeFrames_;
    greedy::Lanes lanes_{};
    std::array<std::int32_t, greedy::kLaneCount> startIndices_{};
    int count_ = 0;
    // Where mergeAndDrop() finds the encodings that meet: a small hash table
    // on (predictor, step index) whose slots count as empty unless marked
    // with the merge under way, so that it is never cleared between merges.
    static constexpr int kMergeSlotCount = 256;
    struct MergeSlot {
        std::uint32_t merge = 0; // the merge that filled it
        std::uint32_t key = 0;
        int lane = 0;
    };
    std::array<MergeSlot, kMergeSlotCount> mergeSlots_{};
    std::uint32_t merge_ = 0;
};

// Writes codes.size() textbook codes for targets[1...] from targets[0] and
// startIndex.
void encodeGreedyFrom(std::span<const std::int32_t> targets, int startIndex,
                      std::span<std::uint8_t> codes);

} // namespace veltrane::ima
