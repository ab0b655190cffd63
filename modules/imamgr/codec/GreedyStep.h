// The textbook encoder in a vector of lanes at once, without a branch on the
// data, built for each instruction set (see VectorKernel.h).
#pragma once

#include "modules/imamgr/codec/GreedyLanes.h"
#include "modules/imamgr/codec/VectorKernel.h"

#include <array>

#if defined(__AVX2__)
#include <immintrin.h>
#endif

namespace veltrane::ima::greedy {
namespace {

static_assert(kLanes == kNarrowLanes);

#if defined(__AVX512F__)
constexpr std::array<std::int32_t, 96> makePaddedStepTable() {
    std::array<std::int32_t, 96> table{};
    for (int index = 0; index < kStepIndexCount; ++index)
        table[index] = kStepTable[index];
    return table;
}
alignas(64) constexpr auto kPaddedStepTable = makePaddedStepTable();
#endif

template <typename Ints> VELTRANE_INLINE inline Ints stepsOf(const Ints& indices) {
#if defined(__AVX512F__)
    // Sixteen lanes look the table up in registers, a third of it at a time,
    // which is quicker than gathering from memory.
    if constexpr (sizeof(Ints) == 64) {
        const auto part = [](int first) VELTRANE_INLINE {
            return _mm512_loadu_si512(kPaddedStepTable.data() + first);
        };
        const __m512i at = (__m512i)indices;
        const __m512i low = _mm512_permutex2var_epi32(part(0), at, part(16));
        const __m512i middle = _mm512_permutex2var_epi32(part(32), at, part(48));
        const __m512i high = _mm512_permutex2var_epi32(part(64), at, part(80));
        const __mmask16 fromMiddle = _mm512_cmpge_epi32_mask(at, _mm512_set1_epi32(32));
        const __mmask16 fromHigh = _mm512_cmpge_epi32_mask(at, _mm512_set1_epi32(64));
        return (Ints)_mm512_mask_mov_epi32(_mm512_mask_mov_epi32(low, fromMiddle, middle), fromHigh,
                                           high);
    }
#endif
#if defined(__AVX2__)
    if constexpr (sizeof(Ints) == 32)
        return (Ints)_mm256_i32gather_epi32(kStepTable.data(), (__m256i)indices, 4);
#endif
    Ints steps;
    for (int lane = 0; lane < static_cast<int>(sizeof(Ints) / 4); ++lane)
        steps[lane] = kStepTable[static_cast<std::size_t>(indices[lane])];
    return steps;
}

// One vector of lanes, held in registers while it runs through frames.
template <int Width> struct LaneVector {
    using Ints = typename VectorsOf<Width>::Ints;
    using Longs = typename VectorsOf<Width>::Longs;
    Ints predictors;
    Ints indices;
    Longs lowErrors;  // the squared errors of the first half of the lanes
    Longs highErrors; // and of the second
};

template <int Width>
VELTRANE_INLINE inline LaneVector<Width> loadVector(const Lanes& lanes, int lane) {
    using Vector = LaneVector<Width>;
    return Vector{loadLanes<typename Vector::Ints>(lanes.predictors + lane),
                  loadLanes<typename Vector::Ints>(lanes.stepIndices + lane),
                  loadLanes<typename Vector::Longs>(lanes.squaredErrors + lane),
                  loadLanes<typename Vector::Longs>(lanes.squaredErrors + lane + Width / 2)};
}

template <int Width>
VELTRANE_INLINE inline void storeVector(Lanes& lanes, int lane, const LaneVector<Width>& vector) {
    storeLanes(lanes.predictors + lane, vector.predictors);
    storeLanes(lanes.stepIndices + lane, vector.indices);
    storeLanes(lanes.squaredErrors + lane, vector.lowErrors);
    storeLanes(lanes.squaredErrors + lane + Width / 2, vector.highErrors);
}

template <int Width>
VELTRANE_INLINE inline void encodeFrameInVector(LaneVector<Width>& vector, std::int32_t target) {
    using Ints = typename VectorsOf<Width>::Ints;
    using UnsignedInts = typename VectorsOf<Width>::UnsignedInts;
    using HalfInts = typename VectorsOf<Width>::HalfInts;
    using Longs = typename VectorsOf<Width>::Longs;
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
template <int Width, int Count>
VELTRANE_INLINE inline void encodeFramesSideBySide(const VectorJob* jobs, int frameCount) {
    LaneVector<Width> vectors[Count];
    for (int i = 0; i < Count; ++i)
        vectors[i] = loadVector<Width>(*jobs[i].lanes, jobs[i].lane);
    for (int frame = 0; frame < frameCount; ++frame)
        for (int i = 0; i < Count; ++i)
            encodeFrameInVector(vectors[i], jobs[i].targets[frame]);
    for (int i = 0; i < Count; ++i)
        storeVector(*jobs[i].lanes, jobs[i].lane, vectors[i]);
}

// Runs jobs of one width through the frames, four side by side (more gain
// nothing).
template <int Width>
VELTRANE_INLINE inline void encodeJobs(const VectorJob* jobs, int jobCount, int frameCount) {
    constexpr int kSideBySide = 4;
    int job = 0;
    for (; job + kSideBySide <= jobCount; job += kSideBySide)
        encodeFramesSideBySide<Width, kSideBySide>(jobs + job, frameCount);
    switch (jobCount - job) {
    case 3:
        encodeFramesSideBySide<Width, 3>(jobs + job, frameCount);
        break;
    case 2:
        encodeFramesSideBySide<Width, 2>(jobs + job, frameCount);
        break;
    case 1:
        encodeFramesSideBySide<Width, 1>(jobs + job, frameCount);
        break;
    default:
        break;
    }
}

// Each vector of lanes runs through all the frames on its own, the two sets'
// vectors taking turns: wide vectors while more than 8 lanes of a set are
// left, then narrow ones.
VELTRANE_INLINE inline void encodeFramesInLanes(Lanes& first, int firstCount,
                                                const std::int32_t* firstTargets, Lanes* second,
                                                int secondCount, const std::int32_t* secondTargets,
                                                int frameCount) {
    VectorJob wideJobs[2 * kLaneCount / kLanes];
    VectorJob narrowJobs[2 * kLaneCount / kLanes];
    int wideCount = 0;
    int narrowCount = 0;
    auto addJobs = [&](Lanes* lanes, int count, const std::int32_t* targets) {
        int lane = 0;
        if constexpr (kWideLanes > kLanes)
            for (; count - lane > kLanes; lane += kWideLanes)
                wideJobs[wideCount++] = VectorJob{lanes, lane, targets};
        for (; lane < count; lane += kLanes)
            narrowJobs[narrowCount++] = VectorJob{lanes, lane, targets};
    };
    addJobs(&first, firstCount, firstTargets);
    addJobs(second, secondCount, secondTargets);
    if constexpr (kWideLanes > kLanes)
        encodeJobs<kWideLanes>(wideJobs, wideCount, frameCount);
    encodeJobs<kLanes>(narrowJobs, narrowCount, frameCount);
}

} // namespace
} // namespace veltrane::ima::greedy
