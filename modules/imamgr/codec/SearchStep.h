// One step of the search (see StepTrellis.h), written once with the
// compiler's vector extension and built for each instruction set (see
// VectorKernel.h): the states of one sample from those of the previous one,
// in three phases.
#pragma once

#include "modules/imamgr/codec/ImaTables.h"
#include "modules/imamgr/codec/SearchWays.h"
#include "modules/imamgr/codec/TrellisKernel.h"
#include "modules/imamgr/codec/VectorLanes.h"

namespace veltrane::ima::trellis {
namespace {

static_assert(kLanes == kNarrowLanes);

using Floats = VectorsOf<kLanes>::Floats;
using Ints = VectorsOf<kLanes>::Ints;

// What each lane of one width has seen of the rows so far; folded across
// the lanes and the widths once the rows are done.
template <int Width> struct LaneBests {
    typename VectorsOf<Width>::Floats cost; // least error
    typename VectorsOf<Width>::Ints low;    // lowest step index that reaches it
    typename VectorsOf<Width>::Ints high;   // highest
};
template <int Width> struct LaneSpans {
    typename VectorsOf<Width>::Ints low;             // lowest step index kept
    typename VectorsOf<Width>::Ints high;            // highest
    typename VectorsOf<Width>::Floats lowPredictor;  // lowest predictor kept
    typename VectorsOf<Width>::Floats highPredictor; // highest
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
// One half of a wide vector's records (for foldedWith(), which finds it
// beside the records).
using ima::halfOf;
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
    template <typename Body> VELTRANE_INLINE void inVectors(Body&& body) const {
        int lane = targetBegin;
        if constexpr (kWideLanes > kLanes)
            for (; writtenEnd - lane > kLanes; lane += kWideLanes)
                body(lane, LaneWidth<kWideLanes>{});
        for (; lane < writtenEnd; lane += kLanes)
            body(lane, LaneWidth<kLanes>{});
    }

    // The rows to be filled still hold the states of two samples ago; those
    // outside the lanes written now die.
    VELTRANE_INLINE void clearStaleLanes();

    // fillRows(): the new states of both layers in the Width lanes from
    // lane on ...
    template <int Width> VELTRANE_INLINE void fillVector(int lane);
    // ... in one layer, the best of the ways into it (rail: with the ways
    // away from the target; clamp: with the clamp to the samples' range) ...
    template <int Width>
    VELTRANE_INLINE void fillLayer(const WaysIntoVector<Width>& ways,
                                   const ShrinkSources<Width>& up0, const ShrinkSources<Width>& up1,
                                   int lane, int layer, bool rail, bool clamp);
    // ... and each lane's record of the least error it has seen, with the
    // lowest and the highest step index that reach it (see findBest() for
    // why both).
    template <int Width>
    VELTRANE_INLINE void recordBest(const typename VectorsOf<Width>::Floats& cost,
                                    const typename VectorsOf<Width>::Ints& indices);

    // findBest(): the best of the lanes' records ...
    VELTRANE_INLINE void foldBests();
    // ... with a state written at either end of the step indices taken in.
    VELTRANE_INLINE void includeInBest(float cost, int index);
    // The step index is clamped at both ends, so more ways lead into the
    // lowest and the highest one than the rows line up: from the lowest
    // itself when shrinking ...
    VELTRANE_INLINE void fillLowestIndex();
    // ... and from up to 8 below the highest when growing.
    VELTRANE_INLINE void fillHighestIndex();
    // One such way, into targetIndex from sourceIndex of sourceLayer.
    VELTRANE_INLINE void considerWay(int targetIndex, int sourceLayer, int sourceIndex,
                                     int magnitude);

    // keepStates(): the states kept, within the margin of the best and the
    // window around it.
    VELTRANE_INLINE Window keepNearBest(float margin, float marginScale, int keptLow);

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
    clampNeeded =
        w.predictorHigh[turn] + reach > 32767.0f || w.predictorLow[turn] - reach < -32768.0f;
    clearStaleLanes();
}

inline void SearchStep::clearStaleLanes() {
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

inline void SearchStep::fillRows() {
    inVectors([&](const int lane, auto width)
                  VELTRANE_INLINE { fillVector<decltype(width)::value>(lane); });
}

template <int Width> inline void SearchStep::fillVector(const int lane) {
    const WaysIntoVector<Width> ways(w, previousCosts, previousPredictors, target, window, lane);
    // The states one step index up, of layers 0 and 1, from which both
    // layers shrink: held here, in registers, rather than in ways, which
    // the processor would otherwise clear in memory for every vector.
    ShrinkSources<Width> up0{};
    ShrinkSources<Width> up1{};
    if (ways.shrinkLive()) {
        up0 = ways.shrinkSources(0);
        up1 = ways.shrinkSources(1);
    }
    if (nearRail) {
        fillLayer(ways, up0, up1, lane, 0, true, true);
        fillLayer(ways, up0, up1, lane, 1, true, true);
    } else if (clampNeeded) {
        fillLayer(ways, up0, up1, lane, 0, false, true);
        fillLayer(ways, up0, up1, lane, 1, false, true);
    } else {
        fillLayer(ways, up0, up1, lane, 0, false, false);
        fillLayer(ways, up0, up1, lane, 1, false, false);
    }
}

template <int Width>
inline void SearchStep::fillLayer(const WaysIntoVector<Width>& ways,
                                  const ShrinkSources<Width>& up0, const ShrinkSources<Width>& up1,
                                  const int lane, const int layer, const bool rail,
                                  const bool clamp) {
    using Ints = typename VectorsOf<Width>::Ints;
    using Shorts = typename VectorsOf<Width>::Shorts;
    const Way<Width> chosen = ways.bestInto(layer, up0, up1, rail, clamp);
    const Ints indices = loadLanes<Ints>(kLaneSteps.data()) + (lane - kOffset);
    // (parent state << 4) of a parent at the target's step index, layer 0
    const Ints sameIndexParents = indices << 5;
    storeLanes(nextCosts[layer].lanes + lane, chosen.cost);
    storeLanes(nextPredictors[layer].lanes + lane, chosen.predictor);
    storeLanes(choicesAt(layer, lane),
               __builtin_convertvector(chosen.choice + sameIndexParents, Shorts));
    recordBest<Width>(chosen.cost, indices);
}

template <int Width>
inline void SearchStep::recordBest(const typename VectorsOf<Width>::Floats& cost,
                                   const typename VectorsOf<Width>::Ints& indices) {
    using Ints = typename VectorsOf<Width>::Ints;
    LaneBests<Width>& bests = ofWidth<Width>(narrowBests, wideBests);
    const Ints inRange = indices <= targetHigh;
    const Ints lower = inRange & (cost < bests.cost);
    const Ints reaches = inRange & (cost <= bests.cost);
    bests.cost = reaches ? cost : bests.cost;
    bests.high = reaches ? indices : bests.high;
    bests.low = lower ? indices : bests.low;
}

inline void SearchStep::findBest() {
    foldBests();
    if (window.low == 0)
        fillLowestIndex();
    if (window.high + 8 > kMaxStepIndex)
        fillHighestIndex();
    if (!(best.cost < kDead)) // cannot happen: some way in always has a finite error
        best = Best{kDead, targetLow, targetLow};
}

inline void SearchStep::foldBests() {
    // The best new state, and the lowest and highest step index among the
    // states that tie with it. On a clipped plateau every code that pushes
    // into the clamp costs nothing and a whole range of step indices ties:
    // the window keeps all of it, since the large steps are the ones that
    // can follow the signal when it jumps away from the rail, and the small
    // ones those that can follow it when it creeps away slowly.
    best = foldAcrossLanes(foldedWith(narrowBests, wideBests,
                                      [](const LaneBests<kLanes>& a, const LaneBests<kLanes>& b)
                                          VELTRANE_INLINE { return merged(a, b); }));
    if (!(best.cost < kDead))
        best = Best{kDead, targetLow, targetLow};
}

inline void SearchStep::includeInBest(const float cost, const int index) {
    if (cost < best.cost)
        best = Best{cost, index, index};
    else if (cost == best.cost)
        best = Best{cost, smaller(best.low, index), larger(best.high, index)};
}

inline void SearchStep::considerWay(const int targetIndex, const int sourceLayer,
                                    const int sourceIndex, const int magnitude) {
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
        includeInBest(childCost, targetIndex);
    }
}

inline void SearchStep::fillLowestIndex() {
    for (int sourceLayer = 0; sourceLayer < kLayerCount; ++sourceLayer)
        for (int magnitude = 0; magnitude < 4; ++magnitude)
            considerWay(0, sourceLayer, 0, magnitude);
}

inline void SearchStep::fillHighestIndex() {
    // From the eight below it (lanes of one vector), by the growing
    // magnitudes whose move would pass it. Loud music spends long stretches
    // up here, so this is done in vectors; the ways are weighed in the same
    // order as considerWay() would, each replacing the one before only when
    // strictly better.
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
            includeInBest(least[0], kMaxStepIndex);
            break;
        }
    }
}

inline Window SearchStep::keepStates() {
    // States too far behind the best, or too far from the tied step
    // indices, are dropped; the others' errors become relative to the best.
    // A state above the best is measured by its own step when that is
    // larger: its larger changes cost it more on the way, and it is kept
    // for the loud samples ahead where only it can follow. That holds near
    // a rail too, where the cheapest paths ride the clamp with a small step
    // and the signal may jump away from the rail (a clipped square, a drum
    // hit after a clipped plateau): the window reaches the steps the jumps
    // ahead need.
    const float bestStep = static_cast<float>(kStepTable[best.high]);
    const float marginScale = static_cast<float>(settings.marginSixteenths) / 16.0f;
    const float margin = bestStep * bestStep * marginScale;
    // Near a rail the window reaches further down (see TrellisSettings).
    const bool railNear = nearRail || w.predictorHigh[turn] > 32767.0f - kRailDistance ||
                          w.predictorLow[turn] < -32768.0f + kRailDistance;
    const int below = railNear ? settings.railWindowBelow : settings.windowBelow;
    const int keptLow = larger(targetLow, best.low - below);
    w.usedBegin[1 - turn] = targetBegin;
    w.usedEnd[1 - turn] = writtenEnd;
    return keepNearBest(margin, marginScale, keptLow);
}

inline Window SearchStep::keepNearBest(const float margin, const float marginScale,
                                       const int keptLow) {
    // Up to windowAbove above the best, and up to the step index that the
    // coming jumps need.
    const int keptHigh =
        smaller(targetHigh, larger(best.high + settings.windowAbove, w.reachIndex + kReachSlack));
    // The next window is the span of the states kept: most of those far
    // from the best fall behind by more than the margin, and every step
    // index that the next sample need not look at saves work there.
    LaneSpans<kLanes> narrowSpans{splat<Ints>(kMaxStepIndex + 1), splat<Ints>(-1),
                                  splat<Floats>(32767.0f), splat<Floats>(-32768.0f)};
    LaneSpans<kWideLanes> wideSpans{splat<typename VectorsOf<kWideLanes>::Ints>(kMaxStepIndex + 1),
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
            const Floats ownMargin = loadLanes<Floats>(w.squaredSteps.lanes + lane) * marginScale;
            const Floats allowed = ownMargin > margin ? ownMargin : splat<Floats>(margin);
            const Ints kept = (indices >= keptLow) & (indices <= keptHigh) & (cost <= allowed);
            storeLanes(costs + lane, kept ? cost : splat<Floats>(kDead));
            spans.low = kept ? lesser(spans.low, indices) : spans.low;
            spans.high = kept ? greatest(spans.high, indices) : spans.high;
            const Floats predictor = loadLanes<Floats>(predictors + lane);
            spans.lowPredictor = kept ? lesser(spans.lowPredictor, predictor) : spans.lowPredictor;
            spans.highPredictor =
                kept ? greatest(spans.highPredictor, predictor) : spans.highPredictor;
        });
    }
    auto keepLesser = [](const auto& a, const auto& b) VELTRANE_INLINE { return lesser(a, b); };
    auto keepGreater = [](const auto& a, const auto& b) VELTRANE_INLINE { return greatest(a, b); };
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

} // namespace
} // namespace veltrane::ima::trellis
