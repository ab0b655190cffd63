// The textbook encodings of GreedyFromEveryStart, one in each lane of a few
// vectors, advanced a frame at a time by a vector kernel built once for each
// instruction set (GreedyStep.h), like the search's step (TrellisKernel.h).
#pragma once

#include "modules/imamgr/codec/ImaTables.h"

#include <cstdint>

namespace veltrane::ima::greedy {

inline constexpr int kLanes = 8;
inline constexpr int kLaneCount = (kStepIndexCount + kLanes - 1) / kLanes * kLanes;

struct Lanes {
    alignas(32) std::int32_t predictors[kLaneCount];
    alignas(32) std::int32_t stepIndices[kLaneCount];
    alignas(32) std::uint64_t squaredErrors[kLaneCount];
};

// Encodes frameCount frames, firstTargets[0...] in first's lanes [0,
// firstCount) and secondTargets[0...] in second's lanes [0, secondCount)
// (and in the rest of their last vectors, whose results mean nothing);
// second may be null when secondCount is 0.
using FramesFunction = void (*)(Lanes& first, int firstCount, const std::int32_t* firstTargets,
                                Lanes* second, int secondCount, const std::int32_t* secondTargets,
                                int frameCount);

} // namespace veltrane::ima::greedy
