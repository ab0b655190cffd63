// One step of the search (see StepTrellis.h), written once with the
// compiler's vector extension and built for each instruction set (see
// VectorKernel.h).
#pragma once

#include "TrellisKernel.h"
#include "VectorKernel.h"

#include <array>
#include <cstring>

#if defined(__AVX__)
#include <immintrin.h>
#endif

namespace veltrane::ima::trellis {
namespace {

using Floats = float __attribute__((vector_size(4 * kLanes)));
using Ints = std::int32_t __attribute__((vector_size(4 * kLanes)));
using Shorts = std::int16_t __attribute__((vector_size(2 * kLanes)));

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
// The clamp to 16-bit samples, in the processor's own minimum and maximum
// where the compiler would not find them in a comparison.
VELTRANE_INLINE inline Floats clampToSamples(Floats value) {
#if defined(__AVX__)
    return _mm256_min_ps(_mm256_max_ps(value, _mm256_set1_ps(-32768.0f)),
                         _mm256_set1_ps(32767.0f));
#else
    const Floats lowest = splat(-32768.0f);
    const Floats highest = splat(32767.0f);
    value = value > lowest ? value : lowest;
    return value < highest ? value : highest;
#endif
}
VELTRANE_INLINE inline Floats lesser(const Floats& a, const Floats& b) {
    return a < b ? a : b;
}
VELTRANE_INLINE inline Floats greatest(const Floats& a, const Floats& b) {
    return a < b ? b : a;
}
// The one of a vector's lanes that keep(a, b) prefers, lane by lane, to all
// others, in every lane.
template <typename Vector, typename Keep>
VELTRANE_INLINE inline Vector acrossLanes(Vector v, Keep keep) {
    v = keep(v, __builtin_shufflevector(v, v, 4, 5, 6, 7, 0, 1, 2, 3));
    v = keep(v, __builtin_shufflevector(v, v, 2, 3, 0, 1, 6, 7, 4, 5));
    return keep(v, __builtin_shufflevector(v, v, 1, 0, 3, 2, 5, 4, 7, 6));
}
// The smallest or the largest of a vector's lanes, in every lane.
template <typename Vector>
VELTRANE_INLINE inline Vector smallestInEveryLane(Vector v) {
    return acrossLanes(v, [](Vector a, Vector b) VELTRANE_INLINE { return a < b ? a : b; });
}
template <typename Vector>
VELTRANE_INLINE inline Vector largestInEveryLane(Vector v) {
    return acrossLanes(v, [](Vector a, Vector b) VELTRANE_INLINE { return a < b ? b : a; });
}
VELTRANE_INLINE inline Ints lesserInts(const Ints& a, const Ints& b) {
    return a < b ? a : b;
}
VELTRANE_INLINE inline Ints greater(const Ints& a, const Ints& b) {
    return a > b ? a : b;
}
VELTRANE_INLINE inline int smaller(int a, int b) {
    return a < b ? a : b;
}
VELTRANE_INLINE inline int larger(int a, int b) {
    return a < b ? b : a;
}

// Whole vectors of constants, loaded rather than built lane by lane.
using IntLanes = std::array<std::int32_t, kLanes>;
constexpr IntLanes lanesOf(std::int32_t value) {
    IntLanes lanes{};
    for (std::int32_t& lane : lanes)
        lane = value;
    return lanes;
}
alignas(32) constexpr IntLanes kLaneSteps = {0, 1, 2, 3, 4, 5, 6, 7};
// The choice a way leaves, (parent state << 4) | magnitude, less (the
// target's own step index << 5), which the row adds once for all its ways:
// for a parent one step index up in layer 0 or 1 with either of the two
// shrinking magnitudes of the target layer's parity ...
constexpr std::array<std::array<std::array<IntLanes, 2>, kLayerCount>, kLayerCount>
makeShrinkChoices() {
    std::array<std::array<std::array<IntLanes, 2>, kLayerCount>, kLayerCount> choices{};
    for (int sourceLayer = 0; sourceLayer < kLayerCount; ++sourceLayer)
        for (int layer = 0; layer < kLayerCount; ++layer)
            for (int larger = 0; larger < 2; ++larger)
                choices[sourceLayer][layer][larger] =
                    lanesOf(((2 + sourceLayer) << 4) | (layer + 2 * larger));
    return choices;
}
alignas(32) constexpr auto kShrinkChoices = makeShrinkChoices();
// The flag in a choice's code bits for a code whose sign points away from
// the target (see advanceStates()).
inline constexpr int kAwayFlag = 8;
// ... and for a parent 2 * (magnitude - 3) step indices down in layer 0 or 1.
constexpr std::array<std::array<IntLanes, kLayerCount>, 4> makeGrowChoices() {
    std::array<std::array<IntLanes, kLayerCount>, 4> choices{};
    for (int magnitude = 4; magnitude < 8; ++magnitude)
        for (int layer = 0; layer < kLayerCount; ++layer)
            choices[magnitude - 4][layer] =
                lanesOf(((layer - 4 * (magnitude - 3)) << 4) + magnitude);
    return choices;
}
alignas(32) constexpr auto kGrowChoices = makeGrowChoices();

// The states of one sample from those of the previous one (rows of turn):
// into each state (step index, layer) the best of its ways in, each way a
// previous state and the magnitude that leads from it to here, with the sign
// towards the target:
// - from the state one step index up, either layer, with the shrinking
//   magnitude of this layer's parity that comes nearer to the target (the
//   other one of that parity leads here too but is always worse);
// - from the states 2, 4, 6 or 8 step indices down, either layer, with the
//   growing magnitude 4, 5, 6 or 7 whose parity is this layer's.
// Near the rails one more way leads in: from the state one step index up with
// the smallest shrinking magnitude of this layer's parity, signed away from
// the target. From a predictor at or near the rail that change vanishes into
// the clamp, so a path can ride a plateau or a signal that creeps along just
// inside the rail while its step shrinks, at no more cost than the distance
// to the rail; the sign towards the target would have to swing by a step
// each time.
// Previous states are live only within window and dead (infinite error) in
// every other lane; afterwards the new ones are laid out the same way.
// Returns the new window.
VELTRANE_INLINE inline Window advanceStates(Workspace& w, const int turn, const float target,
                                     const Window window, ChoiceRow& choiceRow,
                                     const TrellisSettings& settings) {
    const FloatRow* const previousCosts = w.costs[turn];
    const FloatRow* const previousPredictors = w.predictors[turn];
    FloatRow* const nextCosts = w.costs[1 - turn];
    FloatRow* const nextPredictors = w.predictors[1 - turn];
    const Floats targets = splat(target);
    const Floats dead = splat(kDead);
    const Ints signBits = splat(static_cast<std::int32_t>(0x80000000u)); // the float sign bit

    const int targetLow = larger(0, window.low - 1);
    const int targetHigh = smaller(kMaxStepIndex, window.high + 8);
    const int targetBegin = kOffset + targetLow;
    const int targetEnd = kOffset + targetHigh + 1;
    const int writtenEnd = targetBegin + (targetEnd - targetBegin + kLanes - 1) / kLanes * kLanes;
    const int choiceWidth = writtenEnd - targetBegin;
    choiceRow.begin = targetBegin;
    choiceRow.width = choiceWidth;
    // Held apart from choiceRow, whose pointer the stores below could
    // otherwise be taken to overwrite.
    std::int16_t* const choiceLanes = choiceRow.lanes;
    auto choicesAt = [&](int layer, int lane) VELTRANE_INLINE {
        return choiceLanes + layer * choiceWidth + (lane - targetBegin);
    };

    // The rows to be filled still hold the states of two samples ago; those
    // outside the lanes written below die now.
    const int staleBegin = w.usedBegin[1 - turn];
    const int staleEnd = w.usedEnd[1 - turn];
    for (int layer = 0; layer < kLayerCount; ++layer) {
        for (int lane = staleBegin; lane < smaller(staleEnd, targetBegin); lane += kLanes)
            store(nextCosts[layer].lanes + lane, dead);
        for (int lane = larger(staleBegin, writtenEnd); lane < staleEnd; lane += kLanes)
            store(nextCosts[layer].lanes + lane, dead);
    }

    // A way into the states of one row of lanes: its error, the predictor it
    // leads to, and the choice that the path keeps, (parent << 4) | magnitude.
    // The sign of the code is not kept: it always points from the parent's
    // predictor towards the target, and the path's replay finds it again.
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
                     const Floats& change, const Ints& choice, bool clamp) VELTRANE_INLINE {
        const Floats moved = predictors + (Floats)((Ints)change ^ signs);
        const Floats value = clamp ? clampToSamples(moved) : moved;
        const Floats error = targets - value;
        return Way{costs + error * error, value, choice};
    };
    // The states one step index up in one layer, and how far and on which
    // side of them the target lies; both target layers shrink from them.
    struct Sources {
        Floats costs;
        Floats predictors;
        Ints signs;
        Floats distance;
    };
    auto shrinkSources = [&](int lane, int sourceLayer) VELTRANE_INLINE {
        const int from = lane + 1;
        const Floats costs = loadFloats(previousCosts[sourceLayer].lanes + from);
        const Floats predictors = loadFloats(previousPredictors[sourceLayer].lanes + from);
        const Floats difference = targets - predictors;
        const Ints signs = (Ints)difference & signBits;
        return Sources{costs, predictors, signs, (Floats)((Ints)difference ^ signs)};
    };
    // From one step index up, with the shrinking magnitude of the target
    // layer's parity that comes nearer to the target.
    auto shrinkingWay = [&](int lane, const Sources& sources, int sourceLayer, int layer,
                            bool clamp) VELTRANE_INLINE {
        const int from = lane + 1;
        const Ints nearerLarger =
            sources.distance > loadFloats(w.shrinkMidpoints[layer].lanes + from);
        const Floats change = nearerLarger ? loadFloats(w.magnitudes[layer + 2].lanes + from)
                                           : loadFloats(w.magnitudes[layer].lanes + from);
        const Ints choice = nearerLarger ? loadInts(kShrinkChoices[sourceLayer][layer][1].data())
                                         : loadInts(kShrinkChoices[sourceLayer][layer][0].data());
        return child(sources.costs, sources.predictors, sources.signs, change, choice, clamp);
    };
    // From one step index up, with the smallest shrinking magnitude of the
    // target layer's parity, away from the target.
    auto awayWay = [&](int lane, const Sources& sources, int sourceLayer,
                       int layer) VELTRANE_INLINE {
        return child(sources.costs, sources.predictors, sources.signs ^ signBits,
                     loadFloats(w.magnitudes[layer].lanes + lane + 1),
                     loadInts(kShrinkChoices[sourceLayer][layer][0].data()) + kAwayFlag, true);
    };
    // From 2, 4, 6 or 8 step indices down, with the growing magnitude 4 to 7.
    auto growingWay = [&](int lane, int sourceLayer, int magnitude, bool clamp) VELTRANE_INLINE {
        const int from = lane - 2 * (magnitude - 3);
        const Floats costs = loadFloats(previousCosts[sourceLayer].lanes + from);
        const Floats predictors = loadFloats(previousPredictors[sourceLayer].lanes + from);
        const Ints signs = (Ints)(targets - predictors) & signBits;
        return child(costs, predictors, signs, loadFloats(w.magnitudes[magnitude].lanes + from),
                     loadInts(kGrowChoices[magnitude - 4][sourceLayer].data()), clamp);
    };

    // While the rows are filled, each lane remembers its least error among
    // the step indices it sees, and the highest step index that reaches it.
    const Ints laneIndices = loadInts(kLaneSteps.data()) + splat(targetLow);
    const Ints lastIndex = splat(targetHigh);
    const Ints nextIndices = splat(kLanes);
    Floats laneBest = dead;
    Ints laneHigh = splat(targetLow);
    Ints laneLow = lastIndex;
    // Only a target this close to a rail can gain from a move into the clamp.
    const bool nearRail = target >= 32767.0f - kRailDistance || target <= -32768.0f + kRailDistance;
    // Nor can any change leave the samples' range unless the live states'
    // predictors lie within the largest change of a rail; most of the time
    // they do not, and the clamp is skipped.
    const float reach = w.magnitudes[kMagnitudeCount - 1].lanes[kOffset + window.high];
    const bool clampNeeded = w.predictorHigh[turn] + reach > 32767.0f ||
                             w.predictorLow[turn] - reach < -32768.0f;
    Ints indices = laneIndices;
    for (int lane = targetBegin; lane < targetEnd; lane += kLanes, indices += nextIndices) {
        // (parent state << 4) of a parent at the target's step index, layer 0
        const Ints sameIndexParents = indices << 5;
        const Ints inRange = indices <= lastIndex;
        // Ways whose previous states all lie outside the window are dead and
        // are not worked out: above the window nothing shrinks into a row,
        // and below it the long growing moves come from nowhere.
        const int firstIndex = lane - kOffset;
        auto fromWindow = [&](int move) VELTRANE_INLINE {
            return firstIndex - move <= window.high && firstIndex + kLanes - 1 - move >= window.low;
        };
        const bool shrinkLive = fromWindow(-1);
        Sources up0{};
        Sources up1{};
        if (shrinkLive) {
            up0 = shrinkSources(lane, 0);
            up1 = shrinkSources(lane, 1);
        }
        auto fill = [&](int layer, bool rail, bool clamp) VELTRANE_INLINE {
            // The best of the six ways into this layer, compared pairwise so
            // that the comparisons do not wait on one another in one chain.
            const bool nearLive = fromWindow(2 + 2 * layer);
            const bool farLive = fromWindow(6 + 2 * layer);
            Way grown{dead, targets, Ints{}};
            if (nearLive && farLive)
                grown = better(better(growingWay(lane, 0, 4 + layer, clamp),
                                      growingWay(lane, 1, 4 + layer, clamp)),
                               better(growingWay(lane, 0, 6 + layer, clamp),
                                      growingWay(lane, 1, 6 + layer, clamp)));
            else if (nearLive)
                grown = better(growingWay(lane, 0, 4 + layer, clamp),
                               growingWay(lane, 1, 4 + layer, clamp));
            else if (farLive)
                grown = better(growingWay(lane, 0, 6 + layer, clamp),
                               growingWay(lane, 1, 6 + layer, clamp));
            Way best = grown;
            if (shrinkLive) {
                Way shrunk = better(shrinkingWay(lane, up0, 0, layer, clamp),
                                    shrinkingWay(lane, up1, 1, layer, clamp));
                if (rail)
                    shrunk = better(shrunk, better(awayWay(lane, up0, 0, layer),
                                                   awayWay(lane, up1, 1, layer)));
                best = better(shrunk, grown);
            }
            store(nextCosts[layer].lanes + lane, best.cost);
            store(nextPredictors[layer].lanes + lane, best.predictor);
            store(choicesAt(layer, lane),
                  __builtin_convertvector(best.choice + sameIndexParents, Shorts));
            // Each lane also keeps the lowest and the highest step index that
            // reach its least error (see below for why).
            const Ints lower = inRange & (best.cost < laneBest);
            const Ints reaches = inRange & (best.cost <= laneBest);
            laneBest = reaches ? best.cost : laneBest;
            laneHigh = reaches ? indices : laneHigh;
            laneLow = lower ? indices : laneLow;
        };
        if (nearRail) {
            fill(0, true, true);
            fill(1, true, true);
        } else if (clampNeeded) {
            fill(0, false, true);
            fill(1, false, true);
        } else {
            fill(0, false, false);
            fill(1, false, false);
        }
    }

    // The best new state, and the lowest and highest step index among the
    // states that tie with it. On a clipped plateau every code that pushes
    // into the clamp costs nothing and a whole range of step indices ties:
    // the window keeps all of it, since the large steps are the ones that
    // can follow the signal when it jumps away from the rail, and the small
    // ones those that can follow it when it creeps away slowly.
    float best = kDead;
    int bestIndex = targetLow;
    int bestLow = targetLow;
    auto include = [&](float cost, int index) VELTRANE_INLINE {
        if (cost < best) {
            best = cost;
            bestIndex = bestLow = index;
        } else if (cost == best) {
            bestIndex = larger(bestIndex, index);
            bestLow = smaller(bestLow, index);
        }
    };
    {
        // Across the lanes: the least error, then the indices that reach it.
        Floats least = laneBest;
        least = smallestInEveryLane(least);
        Ints lowest = laneBest == least ? laneLow : splat(kMaxStepIndex + 1);
        lowest = smallestInEveryLane(lowest);
        Ints highest = laneBest == least ? laneHigh : splat(-1);
        highest = largestInEveryLane(highest);
        if (least[0] < kDead) {
            best = least[0];
            bestIndex = highest[0];
            bestLow = lowest[0];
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
        float child = negative ? predictor - change : predictor + change;
        child = child < -32768.0f ? -32768.0f : (child > 32767.0f ? 32767.0f : child);
        const float childCost = cost + (target - child) * (target - child);
        const int layer = magnitude & 1;
        const int to = kOffset + targetIndex;
        if (childCost < nextCosts[layer].lanes[to]) {
            nextCosts[layer].lanes[to] = childCost;
            nextPredictors[layer].lanes[to] = child;
            *choicesAt(layer, to) =
                static_cast<std::int16_t>(((sourceIndex * 2 + sourceLayer) << 4) | magnitude);
            include(childCost, targetIndex);
        }
    };
    if (window.low == 0)
        for (int sourceLayer = 0; sourceLayer < kLayerCount; ++sourceLayer)
            for (int magnitude = 0; magnitude < 4; ++magnitude)
                consider(0, sourceLayer, 0, magnitude);
    if (window.high + 8 > kMaxStepIndex) {
        // Into the highest step index, from the eight below it and itself
        // (lanes of one vector), by the growing magnitudes whose move would
        // pass it. Loud music spends long stretches up here, so this is done
        // in vectors; the ways are weighed in the same order as consider()
        // would, each replacing the one before only when strictly better.
        constexpr int firstSource = kMaxStepIndex - kLanes + 1;
        const int from = kOffset + firstSource;
        const Ints sources = loadInts(kLaneSteps.data()) + splat(firstSource);
        for (int layer = 0; layer < kLayerCount; ++layer) {
            Floats costs[4];
            Floats predictors[4];
            int way = 0;
            for (int sourceLayer = 0; sourceLayer < kLayerCount; ++sourceLayer)
                for (int magnitude = 4 + layer; magnitude < kMagnitudeCount; magnitude += 2) {
                    const int move = 2 * (magnitude - 3);
                    const Floats parents = loadFloats(previousPredictors[sourceLayer].lanes + from);
                    const Ints signs = (Ints)(targets - parents) & signBits;
                    const Floats change = loadFloats(w.magnitudes[magnitude].lanes + from);
                    const Floats value = clampToSamples(parents + (Floats)((Ints)change ^ signs));
                    const Floats error = targets - value;
                    const Floats cost = loadFloats(previousCosts[sourceLayer].lanes + from) + error * error;
                    const Ints passes = sources >= splat(kMaxStepIndex - move + 1);
                    costs[way] = passes ? cost : dead;
                    predictors[way] = value;
                    ++way;
                }
            Floats least = lesser(lesser(costs[0], costs[1]), lesser(costs[2], costs[3]));
            least = smallestInEveryLane(least);
            const int to = kOffset + kMaxStepIndex;
            if (!(least[0] < nextCosts[layer].lanes[to]))
                continue;
            for (way = 0; way < 4; ++way) {
                int lane = 0;
                while (lane < kLanes && !(costs[way][lane] == least[0]))
                    ++lane;
                if (lane == kLanes)
                    continue;
                const int sourceLayer = way / 2;
                const int magnitude = 4 + layer + 2 * (way % 2);
                nextCosts[layer].lanes[to] = least[0];
                nextPredictors[layer].lanes[to] = predictors[way][lane];
                *choicesAt(layer, to) = static_cast<std::int16_t>(
                    (((firstSource + lane) * 2 + sourceLayer) << 4) | magnitude);
                include(least[0], kMaxStepIndex);
                break;
            }
        }
    }
    if (!(best < kDead)) // cannot happen: some way in always has a finite error
        bestIndex = bestLow = targetLow;

    // States too far behind the best, or too far from the tied step
    // indices, are dropped; the others' errors become relative to the best.
    const float bestStep = static_cast<float>(kStepTable[bestIndex]);
    const float marginScale = static_cast<float>(settings.marginSixteenths) / 16.0f;
    const Floats margin = splat(bestStep * bestStep * marginScale);
    const int keptLow = larger(targetLow, bestLow - settings.windowBelow);
    const Ints keepLow = splat(keptLow);
    const Floats bests = splat(best);
    w.usedBegin[1 - turn] = targetBegin;
    w.usedEnd[1 - turn] = writtenEnd;
    if (!nearRail) {
        const int keptHigh = smaller(targetHigh, bestIndex + settings.windowAbove);
        const Ints keepHigh = splat(keptHigh);
        // The next window is the span of the states kept: most of those far
        // from the best fall behind by more than the margin, and every step
        // index that the next sample need not look at saves work there.
        Ints liveLow = splat(kMaxStepIndex + 1);
        Ints liveHigh = splat(-1);
        Floats lowestPredictor = splat(32767.0f);
        Floats highestPredictor = splat(-32768.0f);
        for (int layer = 0; layer < kLayerCount; ++layer) {
            float* costs = nextCosts[layer].lanes;
            const float* predictors = nextPredictors[layer].lanes;
            indices = laneIndices;
            for (int lane = targetBegin; lane < writtenEnd;
                 lane += kLanes, indices += nextIndices) {
                // Often a whole vector lies above the kept step indices.
                if (lane >= kOffset + keptHigh + 1 || lane + kLanes <= kOffset + keptLow) {
                    store(costs + lane, dead);
                    continue;
                }
                const Floats cost = loadFloats(costs + lane) - bests;
                const Ints kept = (indices >= keepLow) & (indices <= keepHigh) & (cost <= margin);
                store(costs + lane, kept ? cost : dead);
                liveLow = kept ? lesserInts(liveLow, indices) : liveLow;
                liveHigh = kept ? greater(liveHigh, indices) : liveHigh;
                const Floats predictor = loadFloats(predictors + lane);
                lowestPredictor = kept ? lesser(lowestPredictor, predictor) : lowestPredictor;
                highestPredictor = kept ? greatest(highestPredictor, predictor) : highestPredictor;
            }
        }
        w.predictorLow[1 - turn] = smallestInEveryLane(lowestPredictor)[0];
        w.predictorHigh[1 - turn] = largestInEveryLane(highestPredictor)[0];
        liveLow = smallestInEveryLane(liveLow);
        liveHigh = largestInEveryLane(liveHigh);
        return Window{liveLow[0], liveHigh[0]};
    }
    w.predictorLow[1 - turn] = -32768.0f;
    w.predictorHigh[1 - turn] = 32767.0f;
    // Near a rail the cheapest paths are those that ride it with a small
    // step, and the window would drop the large steps that the signal needs
    // when it jumps away from the rail (a clipped square, a drum hit after a
    // clipped plateau). There every state above the best is measured by its
    // own step instead, and kept while it is within the margin of that.
    const Floats scale = splat(marginScale);
    Ints highs = keepLow;
    for (int layer = 0; layer < kLayerCount; ++layer) {
        float* costs = nextCosts[layer].lanes;
        indices = laneIndices;
        for (int lane = targetBegin; lane < writtenEnd; lane += kLanes, indices += nextIndices) {
            const Floats cost = loadFloats(costs + lane) - bests;
            const Floats ownMargin = loadFloats(w.squaredSteps.lanes + lane) * scale;
            const Floats allowed = ownMargin > margin ? ownMargin : margin;
            const Ints kept = (indices >= keepLow) & (indices <= lastIndex) & (cost <= allowed);
            store(costs + lane, kept ? cost : dead);
            highs = (kept & (indices > highs)) ? indices : highs;
        }
    }
    int keptHigh = smaller(targetHigh, bestIndex + settings.windowAbove);
    for (int i = 0; i < kLanes; ++i)
        keptHigh = larger(keptHigh, highs[i]);
    return Window{keptLow, keptHigh};
}

} // namespace
} // namespace veltrane::ima::trellis
