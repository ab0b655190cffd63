// The vector kernels for processors with AVX2; this file alone is compiled
// with -mavx2 (see CMakeLists.txt), and runs only where the processor says
// it has AVX2 (Kernels.h).
#include "GreedyStep.h"
#include "TrellisAdvance.h"

namespace veltrane::ima {

trellis::Window trellis::advanceAvx2(Workspace& w, int turn, float target, Window window,
                                     ChoiceRow& choiceRow, const TrellisSettings& settings) {
    return advanceStates(w, turn, target, window, choiceRow, settings);
}

void trellis::advanceSideBySideAvx2(Workspace& first, float firstTarget, ChoiceRow& firstRow,
                                   const TrellisSettings& firstSettings, Workspace& second,
                                   float secondTarget, ChoiceRow& secondRow,
                                   const TrellisSettings& secondSettings) {
    advanceSideBySide(first, firstTarget, firstRow, firstSettings, second, secondTarget,
                      secondRow, secondSettings);
}

void greedy::encodeFramesAvx2(Lanes& first, int firstCount, const std::int32_t* firstTargets,
                            Lanes* second, int secondCount, const std::int32_t* secondTargets,
                            int frameCount) {
    encodeFramesInLanes(first, firstCount, firstTargets, second, secondCount, secondTargets,
                        frameCount);
}

} // namespace veltrane::ima
