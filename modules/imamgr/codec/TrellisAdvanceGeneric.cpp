// The search's step for any processor of the build's target.
#include "TrellisAdvance.h"

namespace veltrane::ima::trellis {

Window advanceGeneric(Workspace& w, int turn, float target, Window window, ChoiceRows& choiceRow,
                      const TrellisSettings& settings) {
    return advanceStates(w, turn, target, window, choiceRow, settings);
}

} // namespace veltrane::ima::trellis
