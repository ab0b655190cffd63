// The vector kernels for any processor of the build's target.
#include "GreedyStep.h"
#include "TrellisAdvance.h"

namespace veltrane::ima {

trellis::Window trellis::advanceGeneric(Workspace& w, int turn, float target, Window window,
                                        ChoiceRow& choiceRow, const TrellisSettings& settings) {
    return advanceStates(w, turn, target, window, choiceRow, settings);
}

void trellis::advanceSideBySideGeneric(Workspace& first, float firstTarget, ChoiceRow& firstRow,
                                   const TrellisSettings& firstSettings, Workspace& second,
                                   float secondTarget, ChoiceRow& secondRow,
                                   const TrellisSettings& secondSettings) {
    advanceSideBySide(first, firstTarget, firstRow, firstSettings, second, secondTarget,
                      secondRow, secondSettings);
}

void greedy::encodeFramesGeneric(Lanes& first, int firstCount, const std::int32_t* firstTargets,
                            Lanes* second, int secondCount, const std::int32_t* secondTargets,
                            int frameCount) {
    encodeFramesInLanes(first, firstCount, firstTargets, second, secondCount, secondTargets,
                        frameCount);
}

} // namespace veltrane::ima
