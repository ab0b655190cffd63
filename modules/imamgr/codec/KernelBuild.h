// What each build's source file compiles, with the flags of its instruction
// set: the kernels, and the table of their entries (KernelEntries.h).
#pragma once

#include "modules/imamgr/codec/GreedyStep.h"
#include "modules/imamgr/codec/KernelEntries.h"
#include "modules/imamgr/codec/TrellisAdvance.h"

namespace veltrane::ima {
namespace {

// The unnamed namespace gives each including source file its own copy of these functions. With
// external linkage, the linker could keep one copy for all builds, and a processor without AVX2
// might then run AVX2 instructions.
trellis::Window advanceEntry(trellis::Workspace& w, int turn, float target, trellis::Window window,
                             trellis::ChoiceRow& choiceRow, const TrellisSettings& settings) {
    return trellis::advanceStates(w, turn, target, window, choiceRow, settings);
}

void advanceSideBySideEntry(trellis::Workspace& first, float firstTarget,
                            trellis::ChoiceRow& firstRow, const TrellisSettings& firstSettings,
                            trellis::Workspace& second, float secondTarget,
                            trellis::ChoiceRow& secondRow, const TrellisSettings& secondSettings) {
    trellis::advanceSideBySide(first, firstTarget, firstRow, firstSettings, second, secondTarget,
                               secondRow, secondSettings);
}

// Lanes are worked in whole vectors: with 16-lane vectors, a firstCount of 20 takes lanes 0-15 in
// a wide one and 16-23 in a narrow one, so lanes 20-23 are overwritten too.
void encodeFramesEntry(greedy::Lanes& first, int firstCount, const std::int32_t* firstTargets,
                       greedy::Lanes* second, int secondCount, const std::int32_t* secondTargets,
                       int frameCount) {
    greedy::encodeFramesInLanes(first, firstCount, firstTargets, second, secondCount, secondTargets,
                                frameCount);
}

// Being constexpr, it lets each build's exported table be initialised at compile time, ready
// before any dynamic initialiser asks for it.
constexpr KernelEntries kThisBuildsEntries{advanceEntry, advanceSideBySideEntry, encodeFramesEntry};

} // namespace
} // namespace veltrane::ima
