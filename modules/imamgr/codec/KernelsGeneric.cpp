// The vector kernels for any processor of the build's target.
#include "GreedyStep.h"
#include "TrellisAdvance.h"

namespace veltrane::ima {

trellis::Window trellis::advanceGeneric(Workspace& w, int turn, float target, Window window,
                                        ChoiceRow& choiceRow, const TrellisSettings& settings) {
    return advanceStates(w, turn, target, window, choiceRow, settings);
}

void greedy::encodeFrameGeneric(Lanes& lanes, int count, std::int32_t target) {
    encodeFrameInLanes(lanes, count, target);
}

} // namespace veltrane::ima
