// What the search's driver (StepTrellis.cpp) and its inner step share: the
// rows of states, and one step of the search built once for each instruction
// set (TrellisAdvance.h); the driver picks the build the processor runs
// (Kernels.h).
#pragma once

#include "modules/imamgr/codec/TrellisSettings.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace veltrane::ima::trellis {

inline constexpr int kLanes = 8;
inline constexpr int kLayerCount = 2;
inline constexpr int kMagnitudeCount = 8;
// Step index j lives in lane kOffset + j of a row, so that the lanes a
// vector reaches to either side of the step indices stay inside the row.
inline constexpr int kOffset = 16;
inline constexpr int kRowLength = 144; // a whole number of vectors of 8 or 16
inline constexpr float kDead = std::numeric_limits<float>::infinity();
// How near a rail a target must lie for a move into the clamp to be worth
// trying: an eighth of the largest step, beyond which a move towards the
// target always comes nearer.
inline constexpr float kRailDistance = 4096.0f;

// How far above the step index that covers the coming jumps the window
// reaches: a path needs a step or two to spare for the code after the jump.
inline constexpr int kReachSlack = 2;

struct Window {
    int low;  // lowest live step index
    int high; // highest live step index
};

struct alignas(32) FloatRow {
    float lanes[kRowLength];
};

// For one sample, how each state was reached: (parent state << 4) | code,
// where a state is stepIndex * 2 + layer. Only the lanes that the step wrote
// are kept, packed one sample after the other, so that the whole block's
// choices stay small enough for the processor's caches.
struct ChoiceRow {
    std::int16_t* lanes = nullptr; // width lanes of layer 0, then of layer 1
    int begin = 0;                 // the row lane of the first
    int width = 0;
};

struct alignas(64) Workspace {
    FloatRow magnitudes[kMagnitudeCount]; // the decoder's change per step index
    // Per layer, halfway between the changes of the two shrinking magnitudes
    // of that parity (0 and 2, or 1 and 3): a distance beyond it is nearer
    // to the larger one.
    FloatRow shrinkMidpoints[kLayerCount];
    FloatRow squaredSteps; // the square of each step index's step
    // The states of the previous sample and of the one being searched,
    // taking turns: error so far (relative to the best state) and predictor.
    FloatRow costs[2][kLayerCount];
    FloatRow predictors[2][kLayerCount];
    // The lowest and highest predictor of each turn's live states.
    float predictorLow[2] = {-32768.0f, -32768.0f};
    float predictorHigh[2] = {32767.0f, 32767.0f};
    // The lanes of each turn's rows that may hold live states.
    int usedBegin[2] = {0, 0};
    int usedEnd[2] = {0, 0};
    // For each sample of the block, the step index whose largest change
    // covers the largest jump between the samples that follow it (see
    // TrellisSettings::reachFrames), and the one for the sample being
    // searched.
    std::vector<std::uint8_t> reachIndices;
    std::vector<std::int32_t> reachJumps; // the largest jumps they cover
    int reachIndex = 0;
    // The search under way: the turn whose rows hold the latest sample's
    // states, their window, and where the next sample's choices go.
    int turn = 0;
    Window window{0, 0};
    std::int16_t* nextChoiceLanes = nullptr;
    std::vector<ChoiceRow> choices; // one per code
    // Where they keep their lanes: room for the widest rows, left
    // uninitialised, since a search reads back only what it wrote and most
    // of it is never touched (a block's worth would otherwise be cleared for
    // every track, on one thread, before the encoding threads start).
    std::unique_ptr<std::int16_t[]> choiceLanes;
};

// The states of the next sample from those of the previous one (the rows of
// turn), written to the other turn's rows; returns their window. Built once
// for each instruction set from TrellisAdvance.h (KernelEntries.h).
using AdvanceFunction = Window (*)(Workspace& w, int turn, float target, Window window,
                                   ChoiceRow& choiceRow, const TrellisSettings& settings);
// The same on two channels side by side, each workspace's turn and window
// moving on.
using AdvancePairFunction = void (*)(Workspace& first, float firstTarget, ChoiceRow& firstRow,
                                     const TrellisSettings& firstSettings, Workspace& second,
                                     float secondTarget, ChoiceRow& secondRow,
                                     const TrellisSettings& secondSettings);

} // namespace veltrane::ima::trellis
