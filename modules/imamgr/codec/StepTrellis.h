// The search behind SearchBlockEncoder: a Viterbi search over a trellis whose
// states are (step index, layer), where the layer is the lowest bit of the
// code that led into the state. Every state keeps the one path into it with
// least squared error so far, and its predictor.
//
// Why these states: the step index is what the textbook encoder gets wrong
// (a path that keeps a larger step before a drum hit, or rides a clipped peak
// at full step, costs a little now and saves much later, and here it
// survives as long as its step index is the best way to that index). The
// layer splits each step index in two by the parity of the last magnitude,
// which keeps a second, different predictor alive per step index; on quiet
// music, where the step sits near its floor and only the choice between
// neighbouring codes is left, that is where the gain comes from.
//
// The arithmetic runs on whole rows of step indices at once (8 lanes), so
// states are laid out densely by step index. Only a window of step indices
// around the best state's, holding the states within a margin of it, is
// searched; it also reaches up to the step that the jumps of the next few
// samples need, and near the rails the search also tries codes that push
// into the clamp (see SearchStep.h). Predictors and changes are whole
// numbers held exactly in single precision; the error sums are kept relative
// to the best state and rounded, which may decide between two nearly equal
// paths but models the decoder no less exactly.
#pragma once

#include "modules/imamgr/codec/ImaTables.h"
#include "modules/imamgr/codec/Kernels.h"
#include "modules/imamgr/codec/TrellisSettings.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace veltrane::ima {

struct KernelEntries;

namespace trellis {
struct Workspace;
struct ChoiceRow;
} // namespace trellis

class StepTrellis {
public:
    // Working memory for blocks of up to maxFrameCount frames per channel
    // (may throw std::bad_alloc); the search runs the kernels of the set
    // given, or the fastest set where the processor does not run that one.
    StepTrellis(int maxFrameCount, const TrellisSettings& settings,
                KernelSet kernels = fastestKernelSet());
    ~StepTrellis();
    StepTrellis(StepTrellis&&) noexcept;
    StepTrellis& operator=(StepTrellis&&) noexcept;

    // Chooses targets.size() - 1 codes for one channel whose first sample
    // targets[0] is stored verbatim, starting from any of startIndices.
    // Returns the starting step index of the chosen path, and its squared
    // error over targets[1] to targets[errorFrameCount - 1] in squaredError.
    int search(std::span<const std::int32_t> targets, std::span<const int> startIndices,
               std::span<std::uint8_t> codes, int errorFrameCount, std::int64_t& squaredError);

    // One channel's search for searchSideBySide(): what search() takes and
    // gives.
    struct Job {
        std::span<const std::int32_t> targets;
        std::span<const int> startIndices;
        std::span<std::uint8_t> codes;
        int errorFrameCount = 0;
        std::int64_t squaredError = 0; // out
        int startIndex = 0;            // out
    };
    // search() on two channels of the same length at once, sample by sample,
    // each in its own trellis: the processor works on one channel's step
    // while the other's waits on the results it needs (the best state, the
    // next window), so that both take little more time than one. The
    // results are those of two search() calls.
    static void searchSideBySide(StepTrellis& first, Job& firstJob, StepTrellis& second,
                                 Job& secondJob);

private:
    void begin(std::span<const std::int32_t> targets, std::span<const int> startIndices);
    void advance(std::span<const std::int32_t> targets, int code);
    // advance() on two channels at once (see TrellisAdvance.h).
    static void advanceSideBySide(StepTrellis& first, std::span<const std::int32_t> firstTargets,
                                  StepTrellis& second, std::span<const std::int32_t> secondTargets,
                                  int code);
    // Where the choices of the next code go.
    trellis::ChoiceRow& nextChoiceRow(int code);
    // Moves on to the next code once its states are in.
    void finishCode(int code);
    int finish(std::span<const std::int32_t> targets, std::span<std::uint8_t> codes,
               int errorFrameCount, std::int64_t& squaredError);
    // finish() on two channels at once, their paths traced and replayed
    // code by code side by side.
    static void finishSideBySide(StepTrellis& first, Job& firstJob, StepTrellis& second,
                                 Job& secondJob);
    // The state, stepIndex * 2 + layer, with least error after the last code.
    int bestFinalState() const;

    TrellisSettings settings_;
    const KernelEntries* kernels_; // the build of the search's step that runs
    std::unique_ptr<trellis::Workspace> workspace_;
};

} // namespace veltrane::ima
