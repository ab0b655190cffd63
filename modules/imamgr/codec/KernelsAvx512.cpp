// The vector kernels for processors with AVX-512; this file alone is compiled
// for it (see CMakeLists.txt), and runs only where the processor says it can
// (Kernels.h). The search works in vectors of 16 lanes where a row has room.
#include "GreedyStep.h"
#include "TrellisAdvance.h"

namespace veltrane::ima {

trellis::Window trellis::advanceAvx512(Workspace& w, int turn, float target, Window window,
                                       ChoiceRow& choiceRow, const TrellisSettings& settings) {
    return advanceStates(w, turn, target, window, choiceRow, settings);
}

void trellis::advanceSideBySideAvx512(Workspace& first, float firstTarget, ChoiceRow& firstRow,
                                   const TrellisSettings& firstSettings, Workspace& second,
                                   float secondTarget, ChoiceRow& secondRow,
                                   const TrellisSettings& secondSettings) {
    advanceSideBySide(first, firstTarget, firstRow, firstSettings, second, secondTarget,
                      secondRow, secondSettings);
}

void greedy::encodeFramesAvx512(Lanes& first, int firstCount, const std::int32_t* firstTargets,
                                Lanes* second, int secondCount, const std::int32_t* secondTargets,
                                int frameCount) {
    encodeFramesInLanes(first, firstCount, firstTargets, second, secondCount, secondTargets,
                        frameCount);
}

} // namespace veltrane::ima
