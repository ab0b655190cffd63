// One step of the search (see StepTrellis.h), written once with the
// compiler's vector extension and built for each instruction set (see
// VectorKernel.h).
#pragma once

#include "TrellisKernel.h"
#include "VectorKernel.h"

#include <array>

#if defined(__AVX__)
#include <immintrin.h>
#endif

namespace veltrane::ima::trellis {
namespace {

static_assert(kLanes == kNarrowLanes);

using Floats = VectorsOf<kLanes>::Floats;
using Ints = VectorsOf<kLanes>::Ints;

template <typename Vector, typename Lane>
VELTRANE_INLINE inline Vector splat(Lane v) {
    return Vector{} + v;
}
// The clamp to 16-bit samples, in the processor's own minimum and maximum
// where the compiler would not find them in a comparison.
template <typename Vector>
VELTRANE_INLINE inline Vector clampToSamples(Vector value) {
#if defined(__AVX512F__)
    // (In their zero-masking form with every lane set: the plain form's
    // undefined start value upsets GCC's check for uninitialised use.)
    constexpr __mmask16 all = 0xffff;
    if constexpr (kWidthOf<Vector> == 16)
        return _mm512_maskz_min_ps(all, _mm512_maskz_max_ps(all, value, _mm512_set1_ps(-32768.0f)),
                                   _mm512_set1_ps(32767.0f));
#endif
#if defined(__AVX__)
    if constexpr (kWidthOf<Vector> == 8)
        return _mm256_min_ps(_mm256_max_ps(value, _mm256_set1_ps(-32768.0f)),
                             _mm256_set1_ps(32767.0f));
#endif
    const Vector lowest = splat<Vector>(-32768.0f);
    const Vector highest = splat<Vector>(32767.0f);
    value = value > lowest ? value : lowest;
    return value < highest ? value : highest;
}
template <typename Vector>
VELTRANE_INLINE inline Vector lesser(const Vector& a, const Vector& b) {
    return a < b ? a : b;
}
template <typename Vector>
VELTRANE_INLINE inline Vector greatest(const Vector& a, const Vector& b) {
    return a < b ? b : a;
}
// The one of a vector's lanes that keep(a, b) prefers, lane by lane, to all
// others, in every lane.
template <typename Vector, typename Keep>
VELTRANE_INLINE inline Vector acrossLanes(Vector v, Keep keep) {
    if constexpr (kWidthOf<Vector> == 16) {
        v = keep(v, __builtin_shufflevector(v, v, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4,
                                            5, 6, 7));
        v = keep(v, __builtin_shufflevector(v, v, 4, 5, 6, 7, 0, 1, 2, 3, 12, 13, 14, 15, 8, 9,
                                            10, 11));
        v = keep(v, __builtin_shufflevector(v, v, 2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15,
                                            12, 13));
        return keep(v, __builtin_shufflevector(v, v, 1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13,
                                               12, 15, 14));
    } else {
        v = keep(v, __builtin_shufflevector(v, v, 4, 5, 6, 7, 0, 1, 2, 3));
        v = keep(v, __builtin_shufflevector(v, v, 2, 3, 0, 1, 6, 7, 4, 5));
        return keep(v, __builtin_shufflevector(v, v, 1, 0, 3, 2, 5, 4, 7, 6));
    }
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
VELTRANE_INLINE inline int smaller(int a, int b) {
    return a < b ? a : b;
}
VELTRANE_INLINE inline int larger(int a, int b) {
    return a < b ? b : a;
}

// Whole vectors of constants, loaded rather than built lane by lane.
// They are as wide as the widest vector; a narrower one loads their first
// lanes.
using IntLanes = std::array<std::int32_t, kWideLanes>;
constexpr IntLanes lanesOf(std::int32_t value) {
    IntLanes lanes{};
    for (std::int32_t& lane : lanes)
        lane = value;
    return lanes;
}
constexpr IntLanes makeLaneSteps() {
    IntLanes lanes{};
    for (int lane = 0; lane < kWideLanes; ++lane)
        lanes[lane] = lane;
    return lanes;
}
alignas(64) constexpr IntLanes kLaneSteps = makeLaneSteps();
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
alignas(64) constexpr auto kShrinkChoices = makeShrinkChoices();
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
alignas(64) constexpr auto kGrowChoices = makeGrowChoices();

template <int Width>
struct LaneWidth {
    static constexpr int value = Width;
};
// What each lane of one width has seen of the rows so far; folded across
// the lanes and the widths once the rows are done.
template <int Width>
struct LaneBests {
    typename VectorsOf<Width>::Floats cost; // least error
    typename VectorsOf<Width>::Ints low;    // lowest step index that reaches it
    typename VectorsOf<Width>::Ints high;   // highest
};
template <int Width>
struct LaneSpans {
    typename VectorsOf<Width>::Ints low;              // lowest step index kept
    typename VectorsOf<Width>::Ints high;             // highest
    typename VectorsOf<Width>::Floats lowPredictor;   // lowest predictor kept
    typename VectorsOf<Width>::Floats highPredictor;  // highest
};
struct Best {
    float cost;
    int low;
    int high;
};
VELTRANE_INLINE inline Best foldAcrossLanes(const LaneBests<kLanes>& lanes) {
    const Floats least = smallestInEveryLane(lanes.cost);
    const Ints lowest =
        smallestInEveryLane(lanes.cost == least ? lanes.low : splat<Ints>(kMaxStepIndex + 1));
    const Ints highest = largestInEveryLane(lanes.cost == least ? lanes.high : splat<Ints>(-1));
    return Best{least[0], lowest[0], highest[0]};
}
// One half of a wide vector's lanes (a narrow vector is its own half).
template <int Half, typename Vector>
VELTRANE_INLINE inline auto halfOf(const Vector& v) {
    if constexpr (kWidthOf<Vector> == 2 * kLanes) {
        if constexpr (Half == 0)
            return __builtin_shufflevector(v, v, 0, 1, 2, 3, 4, 5, 6, 7);
        else
            return __builtin_shufflevector(v, v, 8, 9, 10, 11, 12, 13, 14, 15);
    } else {
        return v;
    }
}
template <int Half>
VELTRANE_INLINE inline LaneBests<kLanes> halfOf(const LaneBests<kWideLanes>& lanes) {
    return LaneBests<kLanes>{halfOf<Half>(lanes.cost), halfOf<Half>(lanes.low),
                             halfOf<Half>(lanes.high)};
}
// Two lanes' records as one, lane by lane: the lesser error, and the lowest
// and highest step index among the records that reach it.
VELTRANE_INLINE inline LaneBests<kLanes> merged(const LaneBests<kLanes>& a,
                                                const LaneBests<kLanes>& b) {
    const Floats least = lesser(a.cost, b.cost);
    const Ints aReaches = a.cost == least;
    const Ints bReaches = b.cost == least;
    const Ints none = splat<Ints>(kMaxStepIndex + 1);
    const Ints below = splat<Ints>(-1);
    return LaneBests<kLanes>{least, lesser(aReaches ? a.low : none, bReaches ? b.low : none),
                             greatest(aReaches ? a.high : below, bReaches ? b.high : below)};
}
// The narrow vector's lanes, each kept with the wide one's two lanes of the
// same place by keep(a, b), so that only one vector is folded across lanes.
template <typename Narrow, typename Wide, typename Keep>
VELTRANE_INLINE inline Narrow foldedWith(const Narrow& narrow, const Wide& wide, Keep keep) {
    if constexpr (kWideLanes > kLanes)
        return keep(narrow, keep(halfOf<0>(wide), halfOf<1>(wide)));
    else
        return narrow;
}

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
// every other lane; afterwards the new ones are laid out the same way, and
// keepStates() returns their window.
class SearchStep {
public:
    // Works out where the new states go, and clears what is stale there.
    VELTRANE_INLINE SearchStep(Workspace& workspace, int turn, float target, Window window,
                               ChoiceRow& choiceRow, const TrellisSettings& settings);
    // The three phases, in this order: the rows of new states; the best of
    // them; the states kept, whose span is the next window.
    VELTRANE_INLINE void fillRows();
    VELTRANE_INLINE void findBest();
    VELTRANE_INLINE Window keepStates();

private:
    VELTRANE_INLINE std::int16_t* choicesAt(int layer, int lane) const {
        return choiceLanes + layer * choiceWidth + (lane - targetBegin);
    }
    // Runs body(lane, width) over the lanes [targetBegin, writtenEnd) of a
    // row in vectors: wide ones while more than a narrow one's lanes are
    // left, which never reaches past writtenEnd.
    template <typename Body>
    VELTRANE_INLINE void inVectors(Body&& body) const {
        int lane = targetBegin;
        if constexpr (kWideLanes > kLanes)
            for (; writtenEnd - lane > kLanes; lane += kWideLanes)
                body(lane, LaneWidth<kWideLanes>{});
        for (; lane < writtenEnd; lane += kLanes)
            body(lane, LaneWidth<kLanes>{});
    }

    Workspace& w;
    const int turn;
    const float target;
    const Window window;
    const TrellisSettings& settings;
    const FloatRow* const previousCosts;
    const FloatRow* const previousPredictors;
    FloatRow* const nextCosts;
    FloatRow* const nextPredictors;
    // The step indices that the new states may have, and their lanes.
    const int targetLow;
    const int targetHigh;
    const int targetBegin;
    const int writtenEnd;
    const int choiceWidth;
    // Held apart from the choice row, whose pointer the stores could
    // otherwise be taken to overwrite.
    std::int16_t* const choiceLanes;
    // Only a target this close to a rail can gain from a move into the clamp.
    const bool nearRail;
    // Nor can any change leave the samples' range unless the live states'
    // predictors lie within the largest change of a rail; most of the time
    // they do not, and the clamp is skipped.
    bool clampNeeded;
    // While the rows are filled, each lane remembers its least error among
    // the step indices it sees, and the lowest and highest step index that
    // reach it.
    LaneBests<kLanes> narrowBests;
    LaneBests<kWideLanes> wideBests;
    Best best;
};

inline SearchStep::SearchStep(Workspace& workspace, const int turn, const float target,
                       const Window window, ChoiceRow& choiceRow,
                       const TrellisSettings& settings)
    : w(workspace), turn(turn), target(target), window(window), settings(settings),
      previousCosts(w.costs[turn]), previousPredictors(w.predictors[turn]),
      nextCosts(w.costs[1 - turn]), nextPredictors(w.predictors[1 - turn]),
      targetLow(larger(0, window.low - 1)), targetHigh(smaller(kMaxStepIndex, window.high + 8)),
      targetBegin(kOffset + targetLow),
      writtenEnd(targetBegin + (targetHigh - targetLow + kLanes) / kLanes * kLanes),
      choiceWidth(writtenEnd - targetBegin), choiceLanes(choiceRow.lanes),
      nearRail(target >= 32767.0f - kRailDistance || target <= -32768.0f + kRailDistance),
      narrowBests{splat<Floats>(kDead), splat<Ints>(targetHigh), splat<Ints>(targetLow)},
      wideBests{splat<typename VectorsOf<kWideLanes>::Floats>(kDead),
                splat<typename VectorsOf<kWideLanes>::Ints>(targetHigh),
                splat<typename VectorsOf<kWideLanes>::Ints>(targetLow)},
      best{kDead, targetLow, targetLow} {
    choiceRow.begin = targetBegin;
    choiceRow.width = choiceWidth;
    const float reach = w.magnitudes[kMagnitudeCount - 1].lanes[kOffset + window.high];
    clampNeeded = w.predictorHigh[turn] + reach > 32767.0f ||
                  w.predictorLow[turn] - reach < -32768.0f;

    // The rows to be filled still hold the states of two samples ago; those
    // outside the lanes written below die now.
    {
        const Floats dead = splat<Floats>(kDead);
        const int staleBegin = w.usedBegin[1 - turn];
        const int staleEnd = w.usedEnd[1 - turn];
        for (int layer = 0; layer < kLayerCount; ++layer) {
            for (int lane = staleBegin; lane < smaller(staleEnd, targetBegin); lane += kLanes)
                storeLanes(nextCosts[layer].lanes + lane, dead);
            for (int lane = larger(staleBegin, writtenEnd); lane < staleEnd; lane += kLanes)
                storeLanes(nextCosts[layer].lanes + lane, dead);
        }
    }
}

inline void SearchStep::fillRows() {
    inVectors([&](const int lane, auto width) VELTRANE_INLINE {
        constexpr int Width = decltype(width)::value;
        using Floats = typename VectorsOf<Width>::Floats;
        using Ints = typename VectorsOf<Width>::Ints;
        using Shorts = typename VectorsOf<Width>::Shorts;
        LaneBests<Width>& bests = ofWidth<Width>(narrowBests, wideBests);
        const Floats targets = splat<Floats>(target);
        const Floats dead = splat<Floats>(kDead);
        const Ints signBits = splat<Ints>(static_cast<std::int32_t>(0x80000000u)); // float sign

        // A way into the states of one row of lanes: its error, the predictor
        // it leads to, and the choice that the path keeps,
        // (parent << 4) | magnitude. The sign of the code is not kept: it
        // always points from the parent's predictor towards the target, and
        // the path's replay finds it again.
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
        // The child of previous states by a change, the sign of signs (the
        // float sign bit, set where the target lies below the predictor)
        // applied.
        auto child = [&](const Floats& costs, const Floats& predictors, const Ints& signs,
                         const Floats& change, const Ints& choice, bool clamp) VELTRANE_INLINE {
            const Floats moved = predictors + (Floats)((Ints)change ^ signs);
            const Floats value = clamp ? clampToSamples(moved) : moved;
            const Floats error = targets - value;
            return Way{costs + error * error, value, choice};
        };
        // The states one step index up in one layer, and how far and on
        // which side of them the target lies; both target layers shrink from
        // them.
        struct Sources {
            Floats costs;
            Floats predictors;
            Ints signs;
            Floats distance;
        };
        auto shrinkSources = [&](int sourceLayer) VELTRANE_INLINE {
            const int from = lane + 1;
            const Floats costs = loadLanes<Floats>(previousCosts[sourceLayer].lanes + from);
            const Floats predictors =
                loadLanes<Floats>(previousPredictors[sourceLayer].lanes + from);
            const Floats difference = targets - predictors;
            const Ints signs = (Ints)difference & signBits;
            return Sources{costs, predictors, signs, (Floats)((Ints)difference ^ signs)};
        };
        // From one step index up, with the shrinking magnitude of the target
        // layer's parity that comes nearer to the target.
        auto shrinkingWay = [&](const Sources& sources, int sourceLayer, int layer,
                                bool clamp) VELTRANE_INLINE {
            const int from = lane + 1;
            const Ints nearerLarger =
                sources.distance > loadLanes<Floats>(w.shrinkMidpoints[layer].lanes + from);
            const Floats change = nearerLarger
                                      ? loadLanes<Floats>(w.magnitudes[layer + 2].lanes + from)
                                      : loadLanes<Floats>(w.magnitudes[layer].lanes + from);
            const Ints choice =
                nearerLarger ? loadLanes<Ints>(kShrinkChoices[sourceLayer][layer][1].data())
                             : loadLanes<Ints>(kShrinkChoices[sourceLayer][layer][0].data());
            return child(sources.costs, sources.predictors, sources.signs, change, choice, clamp);
        };
        // From one step index up, with the smallest shrinking magnitude of
        // the target layer's parity, away from the target.
        auto awayWay = [&](const Sources& sources, int sourceLayer, int layer) VELTRANE_INLINE {
            return child(sources.costs, sources.predictors, sources.signs ^ signBits,
                         loadLanes<Floats>(w.magnitudes[layer].lanes + lane + 1),
                         loadLanes<Ints>(kShrinkChoices[sourceLayer][layer][0].data()) + kAwayFlag,
                         true);
        };
        // From 2, 4, 6 or 8 step indices down, with the growing magnitude 4
        // to 7.
        auto growingWay = [&](int sourceLayer, int magnitude, bool clamp) VELTRANE_INLINE {
            const int from = lane - 2 * (magnitude - 3);
            const Floats costs = loadLanes<Floats>(previousCosts[sourceLayer].lanes + from);
            const Floats predictors =
                loadLanes<Floats>(previousPredictors[sourceLayer].lanes + from);
            const Ints signs = (Ints)(targets - predictors) & signBits;
            return child(costs, predictors, signs,
                         loadLanes<Floats>(w.magnitudes[magnitude].lanes + from),
                         loadLanes<Ints>(kGrowChoices[magnitude - 4][sourceLayer].data()), clamp);
        };

        const Ints indices = loadLanes<Ints>(kLaneSteps.data()) + (lane - kOffset);
        // (parent state << 4) of a parent at the target's step index, layer 0
        const Ints sameIndexParents = indices << 5;
        const Ints inRange = indices <= targetHigh;
        // Ways whose previous states all lie outside the window are dead and
        // are not worked out: above the window nothing shrinks into a row,
        // and below it the long growing moves come from nowhere.
        const int firstIndex = lane - kOffset;
        auto fromWindow = [&](int move) VELTRANE_INLINE {
            return firstIndex - move <= window.high && firstIndex + Width - 1 - move >= window.low;
        };
        const bool shrinkLive = fromWindow(-1);
        Sources up0{};
        Sources up1{};
        if (shrinkLive) {
            up0 = shrinkSources(0);
            up1 = shrinkSources(1);
        }
        auto fill = [&](int layer, bool rail, bool clamp) VELTRANE_INLINE {
            // The best of the six ways into this layer, compared pairwise so
            // that the comparisons do not wait on one another in one chain.
            const bool nearLive = fromWindow(2 + 2 * layer);
            const bool farLive = fromWindow(6 + 2 * layer);
            Way grown{dead, targets, Ints{}};
            if (nearLive && farLive)
                grown = better(better(growingWay(0, 4 + layer, clamp),
                                      growingWay(1, 4 + layer, clamp)),
                               better(growingWay(0, 6 + layer, clamp),
                                      growingWay(1, 6 + layer, clamp)));
            else if (nearLive)
                grown = better(growingWay(0, 4 + layer, clamp), growingWay(1, 4 + layer, clamp));
            else if (farLive)
                grown = better(growingWay(0, 6 + layer, clamp), growingWay(1, 6 + layer, clamp));
            Way best = grown;
            if (shrinkLive) {
                Way shrunk = better(shrinkingWay(up0, 0, layer, clamp),
                                    shrinkingWay(up1, 1, layer, clamp));
                if (rail)
                    shrunk = better(shrunk, better(awayWay(up0, 0, layer), awayWay(up1, 1, layer)));
                best = better(shrunk, grown);
            }
            storeLanes(nextCosts[layer].lanes + lane, best.cost);
            storeLanes(nextPredictors[layer].lanes + lane, best.predictor);
            storeLanes(choicesAt(layer, lane),
                  __builtin_convertvector(best.choice + sameIndexParents, Shorts));
            // Each lane also keeps the lowest and the highest step index that
            // reach its least error (see below for why).
            const Ints lower = inRange & (best.cost < bests.cost);
            const Ints reaches = inRange & (best.cost <= bests.cost);
            bests.cost = reaches ? best.cost : bests.cost;
            bests.high = reaches ? indices : bests.high;
            bests.low = lower ? indices : bests.low;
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
    });

}

inline void SearchStep::findBest() {
    // The best new state, and the lowest and highest step index among the
    // states that tie with it. On a clipped plateau every code that pushes
    // into the clamp costs nothing and a whole range of step indices ties:
    // the window keeps all of it, since the large steps are the ones that
    // can follow the signal when it jumps away from the rail, and the small
    // ones those that can follow it when it creeps away slowly.
    best = foldAcrossLanes(foldedWith(
        narrowBests, wideBests, [](const LaneBests<kLanes>& a, const LaneBests<kLanes>& b)
                                    VELTRANE_INLINE { return merged(a, b); }));
    if (!(best.cost < kDead))
        best = Best{kDead, targetLow, targetLow};
    auto include = [&](float cost, int index) VELTRANE_INLINE {
        if (cost < best.cost)
            best = Best{cost, index, index};
        else if (cost == best.cost)
            best = Best{cost, smaller(best.low, index), larger(best.high, index)};
    };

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
        // Into the highest step index, from the eight below it (lanes of one
        // vector), by the growing magnitudes whose move would pass it. Loud
        // music spends long stretches up here, so this is done in vectors;
        // the ways are weighed in the same order as consider() would, each
        // replacing the one before only when strictly better.
        const Floats targets = splat<Floats>(target);
        const Ints signBits = splat<Ints>(static_cast<std::int32_t>(0x80000000u));
        constexpr int firstSource = kMaxStepIndex - kLanes + 1;
        const int from = kOffset + firstSource;
        const Ints sources = loadLanes<Ints>(kLaneSteps.data()) + firstSource;
        for (int layer = 0; layer < kLayerCount; ++layer) {
            Floats costs[4];
            Floats predictors[4];
            int way = 0;
            for (int sourceLayer = 0; sourceLayer < kLayerCount; ++sourceLayer)
                for (int magnitude = 4 + layer; magnitude < kMagnitudeCount; magnitude += 2) {
                    const int move = 2 * (magnitude - 3);
                    const Floats parents =
                        loadLanes<Floats>(previousPredictors[sourceLayer].lanes + from);
                    const Ints signs = (Ints)(targets - parents) & signBits;
                    const Floats change = loadLanes<Floats>(w.magnitudes[magnitude].lanes + from);
                    const Floats value = clampToSamples(parents + (Floats)((Ints)change ^ signs));
                    const Floats error = targets - value;
                    const Floats cost =
                        loadLanes<Floats>(previousCosts[sourceLayer].lanes + from) + error * error;
                    const Ints passes = sources >= kMaxStepIndex - move + 1;
                    costs[way] = passes ? cost : splat<Floats>(kDead);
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
    if (!(best.cost < kDead)) // cannot happen: some way in always has a finite error
        best = Best{kDead, targetLow, targetLow};

}

inline Window SearchStep::keepStates() {
    // States too far behind the best, or too far from the tied step
    // indices, are dropped; the others' errors become relative to the best.
    const float bestStep = static_cast<float>(kStepTable[best.high]);
    const float marginScale = static_cast<float>(settings.marginSixteenths) / 16.0f;
    const float margin = bestStep * bestStep * marginScale;
    const int keptLow = larger(targetLow, best.low - settings.windowBelow);
    w.usedBegin[1 - turn] = targetBegin;
    w.usedEnd[1 - turn] = writtenEnd;
    if (!nearRail) {
        const int keptHigh = smaller(targetHigh, best.high + settings.windowAbove);
        // The next window is the span of the states kept: most of those far
        // from the best fall behind by more than the margin, and every step
        // index that the next sample need not look at saves work there.
        LaneSpans<kLanes> narrowSpans{splat<Ints>(kMaxStepIndex + 1), splat<Ints>(-1),
                                      splat<Floats>(32767.0f), splat<Floats>(-32768.0f)};
        LaneSpans<kWideLanes> wideSpans{
            splat<typename VectorsOf<kWideLanes>::Ints>(kMaxStepIndex + 1),
            splat<typename VectorsOf<kWideLanes>::Ints>(-1),
            splat<typename VectorsOf<kWideLanes>::Floats>(32767.0f),
            splat<typename VectorsOf<kWideLanes>::Floats>(-32768.0f)};
        for (int layer = 0; layer < kLayerCount; ++layer) {
            float* costs = nextCosts[layer].lanes;
            const float* predictors = nextPredictors[layer].lanes;
            inVectors([&](const int lane, auto width) VELTRANE_INLINE {
                constexpr int Width = decltype(width)::value;
                using Floats = typename VectorsOf<Width>::Floats;
                using Ints = typename VectorsOf<Width>::Ints;
                // Often a whole vector lies above the kept step indices.
                if (lane >= kOffset + keptHigh + 1 || lane + Width <= kOffset + keptLow) {
                    storeLanes(costs + lane, splat<Floats>(kDead));
                    return;
                }
                LaneSpans<Width>& spans = ofWidth<Width>(narrowSpans, wideSpans);
                const Ints indices = loadLanes<Ints>(kLaneSteps.data()) + (lane - kOffset);
                const Floats cost = loadLanes<Floats>(costs + lane) - best.cost;
                const Ints kept = (indices >= keptLow) & (indices <= keptHigh) & (cost <= margin);
                storeLanes(costs + lane, kept ? cost : splat<Floats>(kDead));
                spans.low = kept ? lesser(spans.low, indices) : spans.low;
                spans.high = kept ? greatest(spans.high, indices) : spans.high;
                const Floats predictor = loadLanes<Floats>(predictors + lane);
                spans.lowPredictor = kept ? lesser(spans.lowPredictor, predictor)
                                          : spans.lowPredictor;
                spans.highPredictor = kept ? greatest(spans.highPredictor, predictor)
                                           : spans.highPredictor;
            });
        }
        auto keepLesser = [](const auto& a, const auto& b) VELTRANE_INLINE { return lesser(a, b); };
        auto keepGreater = [](const auto& a, const auto& b) VELTRANE_INLINE {
            return greatest(a, b);
        };
        const Window next{
            smallestInEveryLane(foldedWith(narrowSpans.low, wideSpans.low, keepLesser))[0],
            largestInEveryLane(foldedWith(narrowSpans.high, wideSpans.high, keepGreater))[0]};
        const float lowPredictor = smallestInEveryLane(
            foldedWith(narrowSpans.lowPredictor, wideSpans.lowPredictor, keepLesser))[0];
        const float highPredictor = largestInEveryLane(
            foldedWith(narrowSpans.highPredictor, wideSpans.highPredictor, keepGreater))[0];
        w.predictorLow[1 - turn] = lowPredictor;
        w.predictorHigh[1 - turn] = highPredictor;
        return next;
    }
    w.predictorLow[1 - turn] = -32768.0f;
    w.predictorHigh[1 - turn] = 32767.0f;
    // Near a rail the cheapest paths are those that ride it with a small
    // step, and the window would drop the large steps that the signal needs
    // when it jumps away from the rail (a clipped square, a drum hit after a
    // clipped plateau). There every state above the best is measured by its
    // own step instead, and kept while it is within the margin of that.
    auto highestKept = [&](auto width) VELTRANE_INLINE {
        return splat<typename VectorsOf<decltype(width)::value>::Ints>(keptLow);
    };
    auto narrowHighs = highestKept(LaneWidth<kLanes>{});
    auto wideHighs = highestKept(LaneWidth<kWideLanes>{});
    for (int layer = 0; layer < kLayerCount; ++layer) {
        float* costs = nextCosts[layer].lanes;
        inVectors([&](const int lane, auto width) VELTRANE_INLINE {
            constexpr int Width = decltype(width)::value;
            using Floats = typename VectorsOf<Width>::Floats;
            using Ints = typename VectorsOf<Width>::Ints;
            Ints& highs = ofWidth<Width>(narrowHighs, wideHighs);
            const Ints indices = loadLanes<Ints>(kLaneSteps.data()) + (lane - kOffset);
            const Floats cost = loadLanes<Floats>(costs + lane) - best.cost;
            const Floats ownMargin = loadLanes<Floats>(w.squaredSteps.lanes + lane) * marginScale;
            const Floats allowed = ownMargin > margin ? ownMargin : splat<Floats>(margin);
            const Ints kept = (indices >= keptLow) & (indices <= targetHigh) & (cost <= allowed);
            storeLanes(costs + lane, kept ? cost : splat<Floats>(kDead));
            highs = (kept & (indices > highs)) ? indices : highs;
        });
    }
    int keptHigh = smaller(targetHigh, best.high + settings.windowAbove);
    auto keepGreater = [](const auto& a, const auto& b) VELTRANE_INLINE { return greatest(a, b); };
    keptHigh =
        larger(keptHigh, largestInEveryLane(foldedWith(narrowHighs, wideHighs, keepGreater))[0]);
    return Window{keptLow, keptHigh};
}

VELTRANE_INLINE inline Window advanceStates(Workspace& w, const int turn, const float target,
                                            const Window window, ChoiceRow& choiceRow,
                                            const TrellisSettings& settings) {
    SearchStep step(w, turn, target, window, choiceRow, settings);
    step.fillRows();
    step.findBest();
    return step.keepStates();
}

// Two channels' steps, phase by phase in turns: each phase ends in a chain
// of steps that wait on one another (folding lanes, the best, the next
// window), and the other channel's phase fills that wait.
VELTRANE_INLINE inline void advanceSideBySide(Workspace& firstSpace, float firstTarget,
                                              ChoiceRow& firstRow,
                                              const TrellisSettings& firstSettings,
                                              Workspace& secondSpace, float secondTarget,
                                              ChoiceRow& secondRow,
                                              const TrellisSettings& secondSettings) {
    SearchStep first(firstSpace, firstSpace.turn, firstTarget, firstSpace.window, firstRow,
                     firstSettings);
    SearchStep second(secondSpace, secondSpace.turn, secondTarget, secondSpace.window, secondRow,
                      secondSettings);
    first.fillRows();
    second.fillRows();
    first.findBest();
    second.findBest();
    firstSpace.window = first.keepStates();
    secondSpace.window = second.keepStates();
}

} // namespace
} // namespace veltrane::ima::trellis
