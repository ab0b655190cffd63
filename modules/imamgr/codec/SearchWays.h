// The ways into one vector of lanes of the search's new rows (SearchStep.h),
// worked out from the previous sample's rows: each way a previous state and
// the magnitude that leads from it to here, with the sign towards the target
// (or, near a rail, away from it).
#pragma once

#include "modules/imamgr/codec/TrellisKernel.h"
#include "modules/imamgr/codec/VectorLanes.h"

#include <array>

namespace veltrane::ima::trellis {
namespace {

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
// the target (see SearchStep.h).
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

// A way into the states of one row of lanes: its error, the predictor it
// leads to, and the choice that the path keeps, (parent << 4) | magnitude.
// The sign of the code is not kept: it always points from the parent's
// predictor towards the target, and the path's replay finds it again.
template <int Width> struct Way {
    typename VectorsOf<Width>::Floats cost;
    typename VectorsOf<Width>::Floats predictor;
    typename VectorsOf<Width>::Ints choice;
};
template <int Width>
VELTRANE_INLINE inline Way<Width> better(const Way<Width>& a, const Way<Width>& b) {
    const typename VectorsOf<Width>::Ints first = a.cost <= b.cost;
    return Way<Width>{first ? a.cost : b.cost, first ? a.predictor : b.predictor,
                      first ? a.choice : b.choice};
}

// The states one step index up in one layer, and how far and on which side
// of them the target lies; both target layers shrink from them.
template <int Width> struct ShrinkSources {
    typename VectorsOf<Width>::Floats costs;
    typename VectorsOf<Width>::Floats predictors;
    typename VectorsOf<Width>::Ints signs;
    typename VectorsOf<Width>::Floats distance;
};

// The ways into the Width lanes of the new rows that start at lane, from
// the previous sample's rows (previousCosts, previousPredictors: one per
// layer), whose live states lie within window.
template <int Width> class WaysIntoVector {
public:
    using Floats = typename VectorsOf<Width>::Floats;
    using Ints = typename VectorsOf<Width>::Ints;

    VELTRANE_INLINE WaysIntoVector(const Workspace& workspace, const FloatRow* previousCosts,
                                   const FloatRow* previousPredictors, float target, Window window,
                                   int lane);

    // Whether any state one step index up is live: only then are there
    // shrinking ways, from shrinkSources() of each layer.
    VELTRANE_INLINE bool shrinkLive() const { return anyShrinkSource; }
    VELTRANE_INLINE ShrinkSources<Width> shrinkSources(int sourceLayer) const;

    // The best of the ways into layer's lanes, compared pairwise so that
    // the comparisons do not wait on one another in one chain: the growing
    // and the shrinking ways (from up0 and up1, the shrink sources of layers
    // 0 and 1), and where rail is set the ways away from the target; clamp
    // says whether a change may leave the samples' range.
    VELTRANE_INLINE Way<Width> bestInto(int layer, const ShrinkSources<Width>& up0,
                                        const ShrinkSources<Width>& up1, bool rail,
                                        bool clamp) const;

private:
    // Whether any of the previous states move step indices below this
    // vector's lie within the window. Ways from outside it are dead and are
    // not worked out: above the window nothing shrinks into a row, and below
    // it the long growing moves come from nowhere.
    VELTRANE_INLINE bool fromWindow(int move) const {
        return firstIndex - move <= window.high && firstIndex + Width - 1 - move >= window.low;
    }
    // The child of previous states by a change, the sign of signs (the float
    // sign bit, set where the target lies below the predictor) applied.
    VELTRANE_INLINE Way<Width> child(const Floats& costs, const Floats& predictors,
                                     const Ints& signs, const Floats& change, const Ints& choice,
                                     bool clamp) const;
    // From one step index up, with the shrinking magnitude of the target
    // layer's parity that comes nearer to the target.
    VELTRANE_INLINE Way<Width> shrinkingWay(const ShrinkSources<Width>& sources, int sourceLayer,
                                            int layer, bool clamp) const;
    // From one step index up, with the smallest shrinking magnitude of the
    // target layer's parity, away from the target.
    VELTRANE_INLINE Way<Width> awayWay(const ShrinkSources<Width>& sources, int sourceLayer,
                                       int layer) const;
    // From 2, 4, 6 or 8 step indices down, with the growing magnitude 4 to 7.
    VELTRANE_INLINE Way<Width> growingWay(int sourceLayer, int magnitude, bool clamp) const;

    const Workspace& w;
    const FloatRow* const previousCosts;
    const FloatRow* const previousPredictors;
    const Window window;
    const int lane;
    const int firstIndex; // the step index of the vector's first lane
    const Floats targets;
    const Ints signBits; // the float sign in every lane
    const bool anyShrinkSource;
};

template <int Width>
inline WaysIntoVector<Width>::WaysIntoVector(const Workspace& workspace,
                                             const FloatRow* previousCosts,
                                             const FloatRow* previousPredictors, const float target,
                                             const Window window, const int lane)
    : w(workspace), previousCosts(previousCosts), previousPredictors(previousPredictors),
      window(window), lane(lane), firstIndex(lane - kOffset), targets(splat<Floats>(target)),
      signBits(splat<Ints>(static_cast<std::int32_t>(0x80000000u))),
      anyShrinkSource(fromWindow(-1)) {}

template <int Width>
inline Way<Width> WaysIntoVector<Width>::bestInto(const int layer, const ShrinkSources<Width>& up0,
                                                  const ShrinkSources<Width>& up1, const bool rail,
                                                  const bool clamp) const {
    const bool nearLive = fromWindow(2 + 2 * layer);
    const bool farLive = fromWindow(6 + 2 * layer);
    Way<Width> grown{splat<Floats>(kDead), targets, Ints{}};
    if (nearLive && farLive)
        grown = better(better(growingWay(0, 4 + layer, clamp), growingWay(1, 4 + layer, clamp)),
                       better(growingWay(0, 6 + layer, clamp), growingWay(1, 6 + layer, clamp)));
    else if (nearLive)
        grown = better(growingWay(0, 4 + layer, clamp), growingWay(1, 4 + layer, clamp));
    else if (farLive)
        grown = better(growingWay(0, 6 + layer, clamp), growingWay(1, 6 + layer, clamp));
    if (!anyShrinkSource)
        return grown;
    Way<Width> shrunk =
        better(shrinkingWay(up0, 0, layer, clamp), shrinkingWay(up1, 1, layer, clamp));
    if (rail)
        shrunk = better(shrunk, better(awayWay(up0, 0, layer), awayWay(up1, 1, layer)));
    return better(shrunk, grown);
}

template <int Width>
inline ShrinkSources<Width> WaysIntoVector<Width>::shrinkSources(const int sourceLayer) const {
    const int from = lane + 1;
    const Floats costs = loadLanes<Floats>(previousCosts[sourceLayer].lanes + from);
    const Floats predictors = loadLanes<Floats>(previousPredictors[sourceLayer].lanes + from);
    const Floats difference = targets - predictors;
    const Ints signs = (Ints)difference & signBits;
    return ShrinkSources<Width>{costs, predictors, signs, (Floats)((Ints)difference ^ signs)};
}

template <int Width>
inline Way<Width> WaysIntoVector<Width>::child(const Floats& costs, const Floats& predictors,
                                               const Ints& signs, const Floats& change,
                                               const Ints& choice, const bool clamp) const {
    const Floats moved = predictors + (Floats)((Ints)change ^ signs);
    const Floats value = clamp ? clampToSamples(moved) : moved;
    const Floats error = targets - value;
    return Way<Width>{costs + error * error, value, choice};
}

template <int Width>
inline Way<Width> WaysIntoVector<Width>::shrinkingWay(const ShrinkSources<Width>& sources,
                                                      const int sourceLayer, const int layer,
                                                      const bool clamp) const {
    const int from = lane + 1;
    const Ints nearerLarger =
        sources.distance > loadLanes<Floats>(w.shrinkMidpoints[layer].lanes + from);
    const Floats change = nearerLarger ? loadLanes<Floats>(w.magnitudes[layer + 2].lanes + from)
                                       : loadLanes<Floats>(w.magnitudes[layer].lanes + from);
    const Ints choice = nearerLarger
                            ? loadLanes<Ints>(kShrinkChoices[sourceLayer][layer][1].data())
                            : loadLanes<Ints>(kShrinkChoices[sourceLayer][layer][0].data());
    return child(sources.costs, sources.predictors, sources.signs, change, choice, clamp);
}

template <int Width>
inline Way<Width> WaysIntoVector<Width>::awayWay(const ShrinkSources<Width>& sources,
                                                 const int sourceLayer, const int layer) const {
    return child(sources.costs, sources.predictors, sources.signs ^ signBits,
                 loadLanes<Floats>(w.magnitudes[layer].lanes + lane + 1),
                 loadLanes<Ints>(kShrinkChoices[sourceLayer][layer][0].data()) + kAwayFlag, true);
}

template <int Width>
inline Way<Width> WaysIntoVector<Width>::growingWay(const int sourceLayer, const int magnitude,
                                                    const bool clamp) const {
    const int from = lane - 2 * (magnitude - 3);
    const Floats costs = loadLanes<Floats>(previousCosts[sourceLayer].lanes + from);
    const Floats predictors = loadLanes<Floats>(previousPredictors[sourceLayer].lanes + from);
    const Ints signs = (Ints)(targets - predictors) & signBits;
    return child(costs, predictors, signs, loadLanes<Floats>(w.magnitudes[magnitude].lanes + from),
                 loadLanes<Ints>(kGrowChoices[magnitude - 4][sourceLayer].data()), clamp);
}

} // namespace
} // namespace veltrane::ima::trellis
