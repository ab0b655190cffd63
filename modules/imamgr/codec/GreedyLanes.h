// The textbook encodings of GreedyFromEveryStart, one in each lane of a few
// vectors, advanced a frame at a time by a vector kernel built once for each
// instruction set (GreedyStep.h), like the search's step (TrellisKernel.h).
#pragma once

#include "ImaTables.h"

#include <cstdint>

namespace veltrane::ima::greedy {

inline constexpr int kLanes = 8;
inline constexpr int kLaneCount = (kStepIndexCount + kLanes - 1) / kLanes * kLanes;

struct Lanes {
    alignas(32) std::int32_t predictors[kLaneCount];
    alignas(32) std::int32_t stepIndices[kLaneCount];
    alignas(32) std::uint64_t squaredErrors[kLaneCount];
};

// Encodes target in lanes [0, count) (and in the rest of their last vector,
// whose results mean nothing).
using FrameFunction = void (*)(Lanes& lanes, int count, std::int32_t target);

void encodeFrameGeneric(Lanes& lanes, int count, std::int32_t target);
#if defined(VELTRANE_KERNELS_AVX2)
void encodeFrameAvx2(Lanes& lanes, int count, std::int32_t target);
#endif

} // namespace veltrane::ima::greedy
