// The textbook encoder in eight lanes at once, without a branch on the data,
// built for each instruction set (see VectorKernel.h).
#pragma once

#include "GreedyLanes.h"
#include "VectorKernel.h"

#include <cstring>

#if defined(__AVX2__)
#include <immintrin.h>
#endif


namespace veltrane::ima::greedy {
namespace {

using Ints = std::int32_t __attribute__((vector_size(4 * kLanes)));
using UnsignedInts = std::uint32_t __attribute__((vector_size(4 * kLanes)));
using HalfInts = std::uint32_t __attribute__((vector_size(2 * kLanes)));
using Longs = std::uint64_t __attribute__((vector_size(4 * kLanes)));

template <typename Vector, typename Value>
VELTRANE_INLINE inline Vector loadLanes(const Value* at) {
    Vector value;
    std::memcpy(&value, at, sizeof value);
    return value;
}
template <typename Vector, typename Value>
VELTRANE_INLINE inline void storeLanes(Value* at, const Vector& value) {
    std::memcpy(at, &value, sizeof value);
}

VELTRANE_INLINE inline Ints stepsOf(const Ints& indices) {
#if defined(__AVX2__)
    return (Ints)_mm256_i32gather_epi32(kStepTable.data(), (__m256i)indices, 4);
#else
    Ints steps;
    for (int lane = 0; lane < kLanes; ++lane)
        steps[lane] = kStepTable[static_cast<std::size_t>(indices[lane])];
    return steps;
#endif
}

// One vector of lanes, held in registers while it runs through frames.
struct LaneVector {
    Ints predictors;
    Ints indices;
    Longs lowErrors;  // the squared errors of the first half of the lanes
    Longs highErrors; // and of the second
};

VELTRANE_INLINE inline LaneVector loadVector(const Lanes& lanes, int lane) {
    return LaneVector{loadLanes<Ints>(lanes.predictors + lane),
                      loadLanes<Ints>(lanes.stepIndices + lane),
                      loadLanes<Longs>(lanes.squaredErrors + lane),
                      loadLanes<Longs>(lanes.squaredErrors + lane + kLanes / 2)};
}

VELTRANE_INLINE inline void storeVector(Lanes& lanes, int lane,
                                                       const LaneVector& vector) {
    storeLanes(lanes.predictors + lane, vector.predictors);
    storeLanes(lanes.stepIndices + lane, vector.indices);
    storeLanes(lanes.squaredErrors + lane, vector.lowErrors);
    storeLanes(lanes.squaredErrors + lane + kLanes / 2, vector.highErrors);
}

VELTRANE_INLINE inline void encodeFrameInVector(LaneVector& vector,
                                                               std::int32_t target) {
    const Ints targets = Ints{} + target;
    const Ints zero = Ints{};
    const Ints predictors = vector.predictors;
    const Ints indices = vector.indices;
    const Ints step = stepsOf(indices);
    const Ints difference = targets - predictors;
    const Ints negative = difference >> 31; // 0 or -1
    Ints left = (difference ^ negative) - negative;
    // The code's magnitude bits, each 0 or -1, as greedyCode() finds them.
    const Ints bit4 = left >= step;
    left -= step & bit4;
    const Ints half = step >> 1;
    const Ints bit2 = left >= half;
    left -= half & bit2;
    const Ints quarter = step >> 2;
    const Ints bit1 = left >= quarter;
    const Ints change = (step >> 3) + (quarter & bit1) + (half & bit2) + (step & bit4);
    Ints next = predictors + ((change ^ negative) - negative);
    next = next < -32768 ? Ints{} - 32768 : next;
    next = next > 32767 ? Ints{} + 32767 : next;
    // Magnitudes 0-3 step down one index, 4-7 up by 2, 4, 6 or 8.
    const Ints up = (Ints{} + 2) + (bit2 & 4) + (bit1 & 2);
    Ints nextIndices = indices + (bit4 ? up : Ints{} - 1);
    nextIndices = nextIndices < zero ? zero : nextIndices;
    nextIndices = nextIndices > kMaxStepIndex ? Ints{} + kMaxStepIndex : nextIndices;
    const Ints error = targets - next;
    // |error| < 65536, so its square fits 32 bits unsigned exactly.
    const UnsignedInts squares = (UnsignedInts)error * (UnsignedInts)error;
    HalfInts low;
    HalfInts high;
    std::memcpy(&low, &squares, sizeof low);
    std::memcpy(&high, reinterpret_cast<const char*>(&squares) + sizeof low, sizeof high);
    vector.lowErrors += __builtin_convertvector(low, Longs);
    vector.highErrors += __builtin_convertvector(high, Longs);
    vector.predictors = next;
    vector.indices = nextIndices;
}

// A vector of lanes and the targets its encodings follow.
struct VectorJob {
    Lanes* lanes;
    int lane;
    const std::int32_t* targets;
};

// Count vectors at once through all the frames, in registers, side by side:
// the processor works on the others while one waits on its step (the table
// lookup).
template <int Count>
VELTRANE_INLINE inline void encodeFramesSideBySide(const VectorJob* jobs, int frameCount) {
    LaneVector vectors[Count];
    for (int i = 0; i < Count; ++i)
        vectors[i] = loadVector(*jobs[i].lanes, jobs[i].lane);
    for (int frame = 0; frame < frameCount; ++frame)
        for (int i = 0; i < Count; ++i)
            encodeFrameInVector(vectors[i], jobs[i].targets[frame]);
    for (int i = 0; i < Count; ++i)
        storeVector(*jobs[i].lanes, jobs[i].lane, vectors[i]);
}

// Each vector of lanes runs through all the frames on its own, four side by
// side (more gain nothing), the two sets' vectors taking turns.
VELTRANE_INLINE inline void encodeFramesInLanes(Lanes& first, int firstCount,
                                                const std::int32_t* firstTargets, Lanes* second,
                                                int secondCount, const std::int32_t* secondTargets,
                                                int frameCount) {
    constexpr int kSideBySide = 4;
    VectorJob jobs[2 * kLaneCount / kLanes];
    int jobCount = 0;
    for (int lane = 0; lane < firstCount || lane < secondCount; lane += kLanes) {
        if (lane < firstCount)
            jobs[jobCount++] = VectorJob{&first, lane, firstTargets};
        if (lane < secondCount)
            jobs[jobCount++] = VectorJob{second, lane, secondTargets};
    }
    int job = 0;
    for (; job + kSideBySide <= jobCount; job += kSideBySide)
        encodeFramesSideBySide<kSideBySide>(jobs + job, frameCount);
    switch (jobCount - job) {
    case 3:
        encodeFramesSideBySide<3>(jobs + job, frameCount);
        break;
    case 2:
        encodeFramesSideBySide<2>(jobs + job, frameCount);
        break;
    case 1:
        encodeFramesSideBySide<1>(jobs + job, frameCount);
        break;
    default:
        break;
    }
}

} // namespace
} // namespace veltrane::ima::greedy
