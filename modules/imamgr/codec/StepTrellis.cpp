#include "modules/imamgr/codec/StepTrellis.h"

#include "modules/imamgr/codec/KernelEntries.h"
#include "modules/imamgr/codec/TrellisKernel.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace veltrane::ima {

using namespace trellis;

namespace {

// For every jump between two samples (0..65535, the most that two 16-bit
// samples differ by), the lowest step index whose largest change covers it,
// or the highest index where none does.
const std::array<std::uint8_t, 65536>& coveringIndices() {
    static const auto table = [] {
        std::array<std::uint8_t, 65536> indices{};
        int index = 0;
        for (std::size_t jump = 0; jump < indices.size(); ++jump) {
            while (index < kMaxStepIndex &&
                   expandMagnitude(kStepTable[index], kMagnitudeCount - 1) <
                       static_cast<std::int32_t>(jump))
                ++index;
            indices[jump] = static_cast<std::uint8_t>(index);
        }
        return indices;
    }();
    return table;
}

// For each sample, the lowest step index whose largest change covers every
// jump between the frames samples after it. The largest jump of a span is
// found by doubling spans (of 1, 2, 4, ... jumps), so that the work grows
// with the logarithm of frames, not with frames.
void findReachIndices(std::span<const std::int32_t> targets, int frames,
                      std::vector<std::int32_t>& jumps, std::vector<std::uint8_t>& reachIndices) {
    const auto count = static_cast<int>(targets.size());
    // jumps[sample]: the largest jump within the span after sample.
    for (int sample = 0; sample + 1 < count; ++sample)
        jumps[sample] = std::abs(targets[sample + 1] - targets[sample]);
    if (count > 0)
        jumps[count - 1] = 0;
    int span = 1;
    while (span < frames) {
        // In place, front to back: each sample reads a later one, which has
        // not been widened yet. The last more samples have nothing further.
        const int more = std::min(span, frames - span);
        std::int32_t* spanJumps = jumps.data();
        for (int sample = 0; sample + more < count; ++sample)
            spanJumps[sample] = std::max(spanJumps[sample], spanJumps[sample + more]);
        span += more;
    }
    const auto& covering = coveringIndices();
    for (int sample = 0; sample < count; ++sample)
        reachIndices[sample] =
            frames > 0 ? covering[static_cast<std::size_t>(std::min(jumps[sample], 65535))] : 0;
}

} // namespace

StepTrellis::StepTrellis(int maxFrameCount, const TrellisSettings& settings, KernelSet kernels)
    : settings_(settings), kernels_(&kernelEntries(kernels)),
      workspace_(std::make_unique<Workspace>()) {
    settings_.marginSixteenths = std::max(settings_.marginSixteenths, 0);
    settings_.windowBelow = std::clamp(settings_.windowBelow, 0, kMaxStepIndex);
    settings_.windowAbove = std::clamp(settings_.windowAbove, 0, kMaxStepIndex);
    settings_.railWindowBelow = std::clamp(settings_.railWindowBelow, 0, kMaxStepIndex);
    settings_.reachFrames = std::max(settings_.reachFrames, 0);
    workspace_->reachIndices.resize(static_cast<std::size_t>(std::max(maxFrameCount, 1)));
    workspace_->reachJumps.resize(workspace_->reachIndices.size());
    const auto codeCount = static_cast<std::size_t>(std::max(maxFrameCount - 1, 1));
    workspace_->choices.resize(codeCount);
    workspace_->choiceLanes.reset(new std::int16_t[codeCount * kLayerCount * kRowLength]);
    for (int layer = 0; layer < kLayerCount; ++layer) {
        FloatRow& row = workspace_->shrinkMidpoints[layer];
        std::fill(std::begin(row.lanes), std::end(row.lanes), 0.0f);
        for (int index = 0; index < kStepIndexCount; ++index)
            row.lanes[kOffset + index] =
                0.5f * static_cast<float>(expandMagnitude(kStepTable[index], layer) +
                                          expandMagnitude(kStepTable[index], layer + 2));
    }
    FloatRow& squares = workspace_->squaredSteps;
    std::fill(std::begin(squares.lanes), std::end(squares.lanes), 0.0f);
    for (int index = 0; index < kStepIndexCount; ++index)
        squares.lanes[kOffset + index] =
            static_cast<float>(kStepTable[index]) * static_cast<float>(kStepTable[index]);
    for (int magnitude = 0; magnitude < kMagnitudeCount; ++magnitude) {
        FloatRow& row = workspace_->magnitudes[magnitude];
        std::fill(std::begin(row.lanes), std::end(row.lanes), 0.0f);
        for (int index = 0; index < kStepIndexCount; ++index)
            row.lanes[kOffset + index] = static_cast<float>(
                expandMagnitude(kStepTable[index], static_cast<unsigned>(magnitude)));
    }
}

StepTrellis::~StepTrellis() = default;
StepTrellis::StepTrellis(StepTrellis&&) noexcept = default;
StepTrellis& StepTrellis::operator=(StepTrellis&&) noexcept = default;

int StepTrellis::search(std::span<const std::int32_t> targets, std::span<const int> startIndices,
                        std::span<std::uint8_t> codes, int errorFrameCount,
                        std::int64_t& squaredError) {
    begin(targets, startIndices);
    const auto codeCount = static_cast<int>(targets.size()) - 1;
    for (int code = 0; code < codeCount; ++code)
        advance(targets, code);
    return finish(targets, codes, errorFrameCount, squaredError);
}

void StepTrellis::searchSideBySide(StepTrellis& first, Job& firstJob, StepTrellis& second,
                                   Job& secondJob) {
    first.begin(firstJob.targets, firstJob.startIndices);
    second.begin(secondJob.targets, secondJob.startIndices);
    const auto codeCount = static_cast<int>(firstJob.targets.size()) - 1;
    for (int code = 0; code < codeCount; ++code)
        advanceSideBySide(first, firstJob.targets, second, secondJob.targets, code);
    finishSideBySide(first, firstJob, second, secondJob);
}

void StepTrellis::begin(std::span<const std::int32_t> targets, std::span<const int> startIndices) {
    Workspace& w = *workspace_;
    for (auto& turnRows : w.costs)
        for (FloatRow& row : turnRows)
            std::fill(std::begin(row.lanes), std::end(row.lanes), kDead);
    // The starting states may lie anywhere in the first turn's rows.
    w.usedBegin[0] = 0;
    w.usedEnd[0] = kRowLength;
    w.usedBegin[1] = w.usedEnd[1] = 0;
    w.predictorLow[0] = w.predictorHigh[0] = static_cast<float>(targets[0]);
    w.window = Window{kMaxStepIndex, 0};
    w.turn = 0;
    for (int index : startIndices) {
        w.costs[0][0].lanes[kOffset + index] = 0.0f;
        w.predictors[0][0].lanes[kOffset + index] = static_cast<float>(targets[0]);
        w.window.low = std::min(w.window.low, index);
        w.window.high = std::max(w.window.high, index);
    }
    w.nextChoiceLanes = w.choiceLanes.get();
    findReachIndices(targets, settings_.reachFrames, w.reachJumps, w.reachIndices);
}

trellis::ChoiceRow& StepTrellis::nextChoiceRow(int code) {
    Workspace& w = *workspace_;
    ChoiceRow& row = w.choices[code];
    row.lanes = w.nextChoiceLanes;
    return row;
}

void StepTrellis::finishCode(int code) {
    Workspace& w = *workspace_;
    w.nextChoiceLanes += kLayerCount * w.choices[code].width;
    w.turn = 1 - w.turn;
}

void StepTrellis::advance(std::span<const std::int32_t> targets, int code) {
    Workspace& w = *workspace_;
    w.reachIndex = w.reachIndices[code + 1];
    w.window = kernels_->advance(w, w.turn, static_cast<float>(targets[code + 1]), w.window,
                                 nextChoiceRow(code), settings_);
    finishCode(code);
}

void StepTrellis::advanceSideBySide(StepTrellis& first, std::span<const std::int32_t> firstTargets,
                                    StepTrellis& second,
                                    std::span<const std::int32_t> secondTargets, int code) {
    first.workspace_->reachIndex = first.workspace_->reachIndices[code + 1];
    second.workspace_->reachIndex = second.workspace_->reachIndices[code + 1];
    first.kernels_->advanceSideBySide(
        *first.workspace_, static_cast<float>(firstTargets[code + 1]), first.nextChoiceRow(code),
        first.settings_, *second.workspace_, static_cast<float>(secondTargets[code + 1]),
        second.nextChoiceRow(code), second.settings_);
    first.finishCode(code);
    second.finishCode(code);
}

int StepTrellis::bestFinalState() const {
    const Workspace& w = *workspace_;
    const int turn = w.turn;
    const Window window = w.window;
    float best = kDead;
    int state = 0;
    for (int layer = 0; layer < kLayerCount; ++layer)
        for (int index = window.low; index <= window.high; ++index)
            if (w.costs[turn][layer].lanes[kOffset + index] < best) {
                best = w.costs[turn][layer].lanes[kOffset + index];
                state = index * 2 + layer;
            }
    return state;
}

namespace {

// Where the path into state at code came from, with the code's magnitude
// (and whether it points away from the target) written to codes[code].
inline int traceBack(const Workspace& w, int code, int state, std::span<std::uint8_t> codes) {
    const ChoiceRow& row = w.choices[code];
    const int choice = row.lanes[(state & 1) * row.width + kOffset + (state >> 1) - row.begin];
    codes[code] = static_cast<std::uint8_t>(choice & 15);
    return choice >> 4;
}

// The path's replay gives each code its sign: towards the target from the
// predictor it starts at, as the search had it, unless the choice says away
// (bit 3, which stands for the sign in a code).
// Written without branches, like the decoder's expandCode(): which way each
// sign and bit goes is anyone's guess, and a mispredicted branch costs more
// than the whole step.
inline void replayCode(ChannelState& replay, std::span<const std::int32_t> targets,
                       std::span<std::uint8_t> codes, int code, int errorFrameCount,
                       std::int64_t& squaredError) {
    const std::int32_t target = targets[code + 1];
    const auto full = static_cast<std::uint32_t>(codes[code]) ^
                      static_cast<std::uint32_t>(((target - replay.predictor) >> 31) & 8);
    codes[code] = static_cast<std::uint8_t>(full);
    const std::int32_t step = kStepTable[replay.stepIndex];
    const auto bit = [full](unsigned which) {
        return -static_cast<std::int32_t>((full >> which) & 1u);
    };
    const std::int32_t change =
        (step >> 3) + ((step >> 2) & bit(0)) + ((step >> 1) & bit(1)) + (step & bit(2));
    const std::int32_t negative = bit(3);
    replay.predictor = clampSample(replay.predictor + ((change ^ negative) - negative));
    replay.stepIndex = clampStepIndex(replay.stepIndex + kIndexTable[full & 15u]);
    const std::int32_t error = target - replay.predictor;
    if (code + 1 < errorFrameCount)
        squaredError += static_cast<std::int64_t>(error) * error;
}

} // namespace

int StepTrellis::finish(std::span<const std::int32_t> targets, std::span<std::uint8_t> codes,
                        int errorFrameCount, std::int64_t& squaredError) {
    const Workspace& w = *workspace_;
    const auto codeCount = static_cast<int>(targets.size()) - 1;
    int state = bestFinalState();
    for (int code = codeCount - 1; code >= 0; --code)
        state = traceBack(w, code, state, codes);
    const int startIndex = state >> 1;
    ChannelState replay{targets[0], startIndex};
    std::int64_t error = 0; // a local: see finishSideBySide()
    for (int code = 0; code < codeCount; ++code)
        replayCode(replay, targets, codes, code, errorFrameCount, error);
    squaredError = error;
    return startIndex;
}

void StepTrellis::finishSideBySide(StepTrellis& first, Job& firstJob, StepTrellis& second,
                                   Job& secondJob) {
    // Held in locals: the codes are bytes, whose stores could otherwise be
    // taken to change the jobs, to be read again after every code.
    const Workspace& firstSpace = *first.workspace_;
    const Workspace& secondSpace = *second.workspace_;
    const std::span<const std::int32_t> firstTargets = firstJob.targets;
    const std::span<const std::int32_t> secondTargets = secondJob.targets;
    const std::span<std::uint8_t> firstCodes = firstJob.codes;
    const std::span<std::uint8_t> secondCodes = secondJob.codes;
    const auto codeCount = static_cast<int>(firstTargets.size()) - 1;
    int firstState = first.bestFinalState();
    int secondState = second.bestFinalState();
    for (int code = codeCount - 1; code >= 0; --code) {
        firstState = traceBack(firstSpace, code, firstState, firstCodes);
        secondState = traceBack(secondSpace, code, secondState, secondCodes);
    }
    ChannelState firstReplay{firstTargets[0], firstState >> 1};
    ChannelState secondReplay{secondTargets[0], secondState >> 1};
    std::int64_t firstError = 0;
    std::int64_t secondError = 0;
    for (int code = 0; code < codeCount; ++code) {
        replayCode(firstReplay, firstTargets, firstCodes, code, firstJob.errorFrameCount,
                   firstError);
        replayCode(secondReplay, secondTargets, secondCodes, code, secondJob.errorFrameCount,
                   secondError);
    }
    firstJob.startIndex = firstState >> 1;
    secondJob.startIndex = secondState >> 1;
    firstJob.squaredError = firstError;
    secondJob.squaredError = secondError;
}

} // namespace veltrane::ima
