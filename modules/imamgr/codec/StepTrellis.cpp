#include "StepTrellis.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

// Vectors pass between functions in registers only where AVX is enabled, so
// every function that takes or gives one, and every lambda in advance(), is
// inlined into advance() whichever version of it runs: none is ever called
// across that difference. GCC's note about the difference is therefore moot.
#pragma GCC diagnostic ignored "-Wpsabi"
#define VELTRANE_INLINE __attribute__((always_inline))
// GCC builds an AVX2 version beside the generic one and picks at load time.
// Clang refuses 256-bit vectors in the generic version's inlined helpers, so
// a Clang build (the fuzzing build) keeps the generic version only, unless
// AVX is enabled for the whole build. Windows has no load-time picking
// (ifunc), so the Windows build keeps the generic version too.
#if (defined(__clang__) && !defined(__AVX__)) || defined(_WIN32)
#define VELTRANE_TARGET_CLONES
#else
#define VELTRANE_TARGET_CLONES __attribute__((target_clones("avx2", "default")))
#endif

namespace veltrane::ima {
namespace {

constexpr int kLanes = 8;
using Floats = float __attribute__((vector_size(4 * kLanes)));
using Ints = std::int32_t __attribute__((vector_size(4 * kLanes)));
using Shorts = std::int16_t __attribute__((vector_size(2 * kLanes)));

constexpr int kLayerCount = 2;
constexpr int kMagnitudeCount = 8;
// Step index j lives in lane kOffset + j of a row, so that the lanes a
// vector reaches to either side of the step indices stay inside the row.
constexpr int kOffset = 16;
constexpr int kRowLength = 144; // a whole number of vectors
constexpr float kDead = std::numeric_limits<float>::infinity();

VELTRANE_INLINE inline Floats loadFloats(const float* at) {
    Floats value;
    std::memcpy(&value, at, sizeof value);
    return value;
}
VELTRANE_INLINE inline Ints loadInts(const std::int32_t* at) {
    Ints value;
    std::memcpy(&value, at, sizeof value);
    return value;
}
VELTRANE_INLINE inline void store(float* at, const Floats& value) {
    std::memcpy(at, &value, sizeof value);
}
VELTRANE_INLINE inline void store(std::int16_t* at, const Shorts& value) {
    std::memcpy(at, &value, sizeof value);
}
VELTRANE_INLINE inline Floats splat(float v) {
    return Floats{v, v, v, v, v, v, v, v};
}
VELTRANE_INLINE inline Ints splat(std::int32_t v) {
    return Ints{v, v, v, v, v, v, v, v};
}

// Whole vectors of constants, loaded rather than built lane by lane.
using IntLanes = std::array<std::int32_t, kLanes>;
constexpr IntLanes lanesOf(std::int32_t value) {
    IntLanes lanes{};
    lanes.fill(value);
    return lanes;
}
alignas(32) constexpr IntLanes kLaneSteps = {0, 1, 2, 3, 4, 5, 6, 7};
// (parent state << 4) minus that of a parent at the target's own step index
// in layer 0, for a parent one step index up in layer 0 or 1 ...
alignas(32) constexpr std::array<IntLanes, kLayerCount> kShrinkParents = {lanesOf(2 << 4),
                                                                          lanesOf(3 << 4)};
// ... and for a parent 2 * (magnitude - 3) step indices down in layer 0 or
// 1, with the magnitude already added.
constexpr std::array<std::array<IntLanes, kLayerCount>, 4> makeGrowChoices() {
    std::array<std::array<IntLanes, kLayerCount>, 4> choices{};
    for (int magnitude = 4; magnitude < 8; ++magnitude)
        for (int layer = 0; layer < kLayerCount; ++layer)
            choices[magnitude - 4][layer] =
                lanesOf(((layer - 4 * (magnitude - 3)) << 4) + magnitude);
    return choices;
}
alignas(32) constexpr auto kGrowChoices = makeGrowChoices();
constexpr std::array<IntLanes, kMagnitudeCount> makeMagnitudeCodes() {
    std::array<IntLanes, kMagnitudeCount> codes{};
    for (int magnitude = 0; magnitude < kMagnitudeCount; ++magnitude)
        codes[magnitude] = lanesOf(magnitude);
    return codes;
}
alignas(32) constexpr auto kMagnitudeCodes = makeMagnitudeCodes();

struct alignas(32) FloatRow {
    float lanes[kRowLength];
};
} // namespace

// For one sample, how each state was reached: (parent state << 4) | code,
// where a state is stepIndex * 2 + layer.
struct ChoiceRows {
    std::int16_t lanes[kLayerCount][kRowLength];
};

struct TrellisWorkspace {
    FloatRow magnitudes[kMagnitudeCount]; // the decoder's change per step index
    // Per layer, halfway between the changes of the two shrinking magnitudes
    // of that parity (0 and 2, or 1 and 3): a distance beyond it is nearer
    // to the larger one.
    FloatRow shrinkMidpoints[kLayerCount];
    // The states of the previous sample and of the one being searched,
    // taking turns: error so far (relative to the best state) and predictor.
    FloatRow costs[2][kLayerCount];
    FloatRow predictors[2][kLayerCount];
    // The lanes of each turn's rows that may hold live states.
    int usedBegin[2] = {0, 0};
    int usedEnd[2] = {0, 0};
    std::vector<ChoiceRows> choices; // one per code
};

namespace {

struct Window {
    int low;  // lowest live step index
    int high; // highest live step index
};

// The states of one sample from those of the previous one (rows of turn):
// into each state (step index, layer) the best of its ways in, each way a
// previous state and the magnitude that leads from it to here, with the sign
// towards the target:
// - from the state one step index up, either layer, with the shrinking
//   magnitude of this layer's parity that comes nearer to the target (the
//   other one of that parity leads here too but is always worse);
// - from the states 2, 4, 6 or 8 step indices down, either layer, with the
//   growing magnitude 4, 5, 6 or 7 whose parity is this layer's.
// Previous states are live only within window and dead (infinite error) in
// every other lane; afterwards the new ones are laid out the same way.
// Returns the new window.
VELTRANE_TARGET_CLONES Window
advance(TrellisWorkspace& w, const int turn, const float target, const Window window,
        ChoiceRows& choiceRow, const TrellisSettings& settings) {
    const FloatRow* const previousCosts = w.costs[turn];
    const FloatRow* const previousPredictors = w.predictors[turn];
    FloatRow* const nextCosts = w.costs[1 - turn];
    FloatRow* const nextPredictors = w.predictors[1 - turn];
    const Floats targets = splat(target);
    const Floats lowest = splat(-32768.0f);
    const Floats highest = splat(32767.0f);
    const Floats dead = splat(kDead);
    const Ints eights = loadInts(kMagnitudeCodes[0].data()) + 8;
    const Ints signBits = eights << 28; // the float sign bit

    const int targetLow = std::max(0, window.low - 1);
    const int targetHigh = std::min(kMaxStepIndex, window.high + 8);
    const int targetBegin = kOffset + targetLow;
    const int targetEnd = kOffset + targetHigh + 1;
    const int writtenEnd = targetBegin + (targetEnd - targetBegin + kLanes - 1) / kLanes * kLanes;

    // The rows to be filled still hold the states of two samples ago.
    for (int layer = 0; layer < kLayerCount; ++layer)
        for (int lane = w.usedBegin[1 - turn]; lane < w.usedEnd[1 - turn]; lane += kLanes)
            store(nextCosts[layer].lanes + lane, dead);

    // A way into the states of one row of lanes: its error, the predictor it
    // leads to, and the choice that the path keeps, (parent << 4) | code.
    struct Way {
        Floats cost;
        Floats predictor;
        Ints choice;
    };
    auto better = [](const Way& a, const Way& b) VELTRANE_INLINE {
        const Ints first = a.cost <= b.cost;
        return Way{first ? a.cost : b.cost, first ? a.predictor : b.predictor,
                   first ? a.choice : b.choice};
    };
    // The child of previous states by a change, the sign of signs (the float
    // sign bit, set where the target lies below the predictor) applied.
    auto child = [&](const Floats& costs, const Floats& predictors, const Ints& signs,
                     const Floats& change, const Ints& choice) VELTRANE_INLINE {
        Floats value = predictors + (Floats)((Ints)change ^ signs);
        value = value < lowest ? lowest : value;
        value = value > highest ? highest : value;
        const Floats error = targets - value;
        return Way{costs + error * error, value, choice + ((signs >> 28) & eights)};
    };
    // From one step index up, with the shrinking magnitude of the target
    // layer's parity that comes nearer to the target.
    auto shrinkingWay = [&](int lane, int sourceLayer, int layer,
                            const Ints& sameIndexParents) VELTRANE_INLINE {
        const int from = lane + 1;
        const Floats costs = loadFloats(previousCosts[sourceLayer].lanes + from);
        const Floats predictors = loadFloats(previousPredictors[sourceLayer].lanes + from);
        const Floats difference = targets - predictors;
        const Ints signs = (Ints)difference & signBits;
        const Floats distance = (Floats)((Ints)difference ^ signs);
        const Ints larger = distance > loadFloats(w.shrinkMidpoints[layer].lanes + from);
        const Floats change = larger ? loadFloats(w.magnitudes[layer + 2].lanes + from)
                                     : loadFloats(w.magnitudes[layer].lanes + from);
        const Ints code = larger ? loadInts(kMagnitudeCodes[layer + 2].data())
                                 : loadInts(kMagnitudeCodes[layer].data());
        return child(costs, predictors, signs, change,
                     sameIndexParents + loadInts(kShrinkParents[sourceLayer].data()) + code);
    };
    // From 2, 4, 6 or 8 step indices down, with the growing magnitude 4 to 7.
    auto growingWay = [&](int lane, int sourceLayer, int magnitude,
                          const Ints& sameIndexParents) VELTRANE_INLINE {
        const int from = lane - 2 * (magnitude - 3);
        const Floats costs = loadFloats(previousCosts[sourceLayer].lanes + from);
        const Floats predictors = loadFloats(previousPredictors[sourceLayer].lanes + from);
        const Ints signs = (Ints)(targets - predictors) & signBits;
        return child(costs, predictors, signs, loadFloats(w.magnitudes[magnitude].lanes + from),
                     sameIndexParents + loadInts(kGrowChoices[magnitude - 4][sourceLayer].data()));
    };

    // (parent state << 4) of a parent at the target's step index, layer 0
    Ints sameIndexParents = (loadInts(kLaneSteps.data()) + splat(targetLow)) << 5;
    const Ints nextLanes = splat(kLanes << 5);
    for (int lane = targetBegin; lane < targetEnd; lane += kLanes, sameIndexParents += nextLanes) {
        for (int layer = 0; layer < kLayerCount; ++layer) {
            // The best of the six ways into this layer, compared pairwise so
            // that the comparisons do not wait on one another in one chain.
            const Way shrunk = better(shrinkingWay(lane, 0, layer, sameIndexParents),
                                      shrinkingWay(lane, 1, layer, sameIndexParents));
            const Way grown = better(better(growingWay(lane, 0, 4 + layer, sameIndexParents),
                                            growingWay(lane, 1, 4 + layer, sameIndexParents)),
                                     better(growingWay(lane, 0, 6 + layer, sameIndexParents),
                                            growingWay(lane, 1, 6 + layer, sameIndexParents)));
            const Way best = better(shrunk, grown);
            store(nextCosts[layer].lanes + lane, best.cost);
            store(nextPredictors[layer].lanes + lane, best.predictor);
            store(choiceRow.lanes[layer] + lane, __builtin_convertvector(best.choice, Shorts));
        }
    }

    // The step index is clamped at both ends, so more ways lead into the
    // lowest and the highest one than the rows above line up: from the
    // lowest itself when shrinking, and from up to 8 below the highest when
    // growing.
    auto consider = [&](int targetIndex, int sourceLayer, int sourceIndex,
                        int magnitude) VELTRANE_INLINE {
        const int from = kOffset + sourceIndex;
        const float cost = previousCosts[sourceLayer].lanes[from];
        if (!(cost < kDead))
            return;
        const float predictor = previousPredictors[sourceLayer].lanes[from];
        const bool negative = target - predictor < 0.0f;
        const float change = w.magnitudes[magnitude].lanes[from];
        const float child =
            std::clamp(negative ? predictor - change : predictor + change, -32768.0f, 32767.0f);
        const float childCost = cost + (target - child) * (target - child);
        const int layer = magnitude & 1;
        const int to = kOffset + targetIndex;
        if (childCost < nextCosts[layer].lanes[to]) {
            nextCosts[layer].lanes[to] = childCost;
            nextPredictors[layer].lanes[to] = child;
            choiceRow.lanes[layer][to] = static_cast<std::int16_t>(
                ((sourceIndex * 2 + sourceLayer) << 4) | (negative ? 8 : 0) | magnitude);
        }
    };
    for (int sourceLayer = 0; sourceLayer < kLayerCount; ++sourceLayer) {
        if (window.low == 0)
            for (int magnitude = 0; magnitude < 4; ++magnitude)
                consider(0, sourceLayer, 0, magnitude);
        if (window.high + 8 <= kMaxStepIndex)
            continue;
        for (int magnitude = 4; magnitude < kMagnitudeCount; ++magnitude) {
            const int move = 2 * (magnitude - 3);
            for (int source = std::max(window.low, kMaxStepIndex - move + 1); source <= window.high;
                 ++source)
                consider(kMaxStepIndex, sourceLayer, source, magnitude);
        }
    }

    // The best new state; those too far behind it, or too far from its step
    // index, are dropped; the others' errors become relative to it.
    const Ints firstIndices = loadInts(kLaneSteps.data()) + splat(targetLow);
    const Ints laneStep = splat(kLanes);
    const Ints lastIndex = splat(targetHigh);
    Floats bestCosts = dead;
    Ints bestIndices = firstIndices;
    for (int layer = 0; layer < kLayerCount; ++layer) {
        Ints indices = firstIndices;
        for (int lane = targetBegin; lane < writtenEnd; lane += kLanes, indices += laneStep) {
            const Floats cost = loadFloats(nextCosts[layer].lanes + lane);
            // On a tie the larger step index counts as the best, so that the
            // window keeps the larger steps: where many paths are equally
            // good, as on a clipped plateau where every code that pushes
            // into the clamp costs nothing, the large step is the one that
            // can follow the signal when it leaves.
            const Ints better = (indices <= lastIndex) & (cost <= bestCosts);
            bestCosts = better ? cost : bestCosts;
            bestIndices = better ? indices : bestIndices;
        }
    }
    float best = bestCosts[0];
    int bestIndex = bestIndices[0];
    for (int i = 1; i < kLanes; ++i)
        if (bestCosts[i] < best || (bestCosts[i] == best && bestIndices[i] > bestIndex)) {
            best = bestCosts[i];
            bestIndex = bestIndices[i];
        }
    if (!(best < kDead))
        bestIndex = targetLow; // cannot happen: some way in always has a finite error
    const float bestStep = static_cast<float>(kStepTable[bestIndex]);
    const Floats margin =
        splat(bestStep * bestStep * static_cast<float>(settings.marginSixteenths) / 16.0f);
    const Ints keepLow = splat(std::max(targetLow, bestIndex - settings.windowBelow));
    const Ints keepHigh = splat(std::min(targetHigh, bestIndex + settings.windowAbove));
    const Floats bests = splat(best);
    Ints lows = splat(kMaxStepIndex);
    Ints highs = splat(0);
    for (int layer = 0; layer < kLayerCount; ++layer) {
        float* costs = nextCosts[layer].lanes;
        // One row of lanes more than was written, so that the next sample's
        // sources, whose rows may reach past this window, read it as dead.
        Ints indices = firstIndices;
        for (int lane = targetBegin; lane < writtenEnd + kLanes;
             lane += kLanes, indices += laneStep) {
            const Floats cost = loadFloats(costs + lane) - bests;
            const Ints kept = (indices >= keepLow) & (indices <= keepHigh) & (cost <= margin);
            store(costs + lane, kept ? cost : dead);
            lows = (kept & (indices < lows)) ? indices : lows;
            highs = (kept & (indices > highs)) ? indices : highs;
        }
    }
    w.usedBegin[1 - turn] = targetBegin;
    w.usedEnd[1 - turn] = writtenEnd + kLanes;
    Window next{kMaxStepIndex, 0};
    for (int i = 0; i < kLanes; ++i) {
        next.low = std::min(next.low, lows[i]);
        next.high = std::max(next.high, highs[i]);
    }
    return next;
}

} // namespace

StepTrellis::StepTrellis(int maxFrameCount, const TrellisSettings& settings)
    : settings_(settings), workspace_(std::make_unique<TrellisWorkspace>()) {
    settings_.marginSixteenths = std::max(settings_.marginSixteenths, 0);
    settings_.windowBelow = std::clamp(settings_.windowBelow, 0, kMaxStepIndex);
    settings_.windowAbove = std::clamp(settings_.windowAbove, 0, kMaxStepIndex);
    workspace_->choices.resize(static_cast<std::size_t>(std::max(maxFrameCount - 1, 1)));
    for (int layer = 0; layer < kLayerCount; ++layer) {
        FloatRow& row = workspace_->shrinkMidpoints[layer];
        std::fill(std::begin(row.lanes), std::end(row.lanes), 0.0f);
        for (int index = 0; index < kStepIndexCount; ++index)
            row.lanes[kOffset + index] =
                0.5f * static_cast<float>(expandMagnitude(kStepTable[index], layer) +
                                          expandMagnitude(kStepTable[index], layer + 2));
    }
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
                        std::span<std::uint8_t> codes) {
    TrellisWorkspace& w = *workspace_;
    for (auto& turnRows : w.costs)
        for (FloatRow& row : turnRows)
            std::fill(std::begin(row.lanes), std::end(row.lanes), kDead);
    // The starting states may lie anywhere in the first turn's rows.
    w.usedBegin[0] = 0;
    w.usedEnd[0] = kRowLength;
    w.usedBegin[1] = w.usedEnd[1] = 0;
    Window window{kMaxStepIndex, 0};
    int turn = 0;
    for (int index : startIndices) {
        w.costs[turn][0].lanes[kOffset + index] = 0.0f;
        w.predictors[turn][0].lanes[kOffset + index] = static_cast<float>(targets[0]);
        window.low = std::min(window.low, index);
        window.high = std::max(window.high, index);
    }
    const auto codeCount = static_cast<int>(targets.size()) - 1;
    for (int code = 0; code < codeCount; ++code) {
        window = advance(w, turn, static_cast<float>(targets[code + 1]), window, w.choices[code],
                         settings_);
        turn = 1 - turn;
    }

    float best = kDead;
    int state = 0;
    for (int layer = 0; layer < kLayerCount; ++layer)
        for (int index = window.low; index <= window.high; ++index)
            if (w.costs[turn][layer].lanes[kOffset + index] < best) {
                best = w.costs[turn][layer].lanes[kOffset + index];
                state = index * 2 + layer;
            }
    for (int code = codeCount - 1; code >= 0; --code) {
        const int choice = w.choices[code].lanes[state & 1][kOffset + (state >> 1)];
        codes[code] = static_cast<std::uint8_t>(choice & 15);
        state = choice >> 4;
    }
    return state >> 1;
}

} // namespace veltrane::ima
