// The search's step (SearchStep.h) as the kernels' entries run it: on one
// channel, or on two side by side.
#pragma once

#include "modules/imamgr/codec/SearchStep.h"

namespace veltrane::ima::trellis {
namespace {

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
VELTRANE_INLINE inline void
advanceSideBySide(Workspace& firstSpace, float firstTarget, ChoiceRow& firstRow,
                  const TrellisSettings& firstSettings, Workspace& secondSpace, float secondTarget,
                  ChoiceRow& secondRow, const TrellisSettings& secondSettings) {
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
