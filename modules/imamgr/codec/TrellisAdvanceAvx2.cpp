// The search's step for processors with AVX2; this file alone is compiled
// with -mavx2 (see CMakeLists.txt), and runs only where the processor says
// it has AVX2.
#include "TrellisAdvance.h"

namespace veltrane::ima::trellis {

Window advanceAvx2(Workspace& w, int turn, float target, Window window, ChoiceRows& choiceRow,
                   const TrellisSettings& settings) {
    return advanceStates(w, turn, target, window, choiceRow, settings);
}

} // namespace veltrane::ima::trellis
