// One frame of the textbook encoder in eight lanes at once, without a branch
// on the data; included by one source file per instruction set (see
// TrellisAdvance.h for why everything here has internal linkage).
#pragma once

#include "GreedyLanes.h"

#include <cstring>

#if defined(__AVX2__)
#include <immintrin.h>
#endif

// As in TrellisAdvance.h: every function that passes a vector is inlined.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wpsabi"
#elif defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace veltrane::ima::greedy {
namespace {

using Ints = std::int32_t __attribute__((vector_size(4 * kLanes)));
using UnsignedInts = std::uint32_t __attribute__((vector_size(4 * kLanes)));
using HalfInts = std::uint32_t __attribute__((vector_size(2 * kLanes)));
using Longs = std::uint64_t __attribute__((vector_size(4 * kLanes)));

template <typename Vector, typename Value>
__attribute__((always_inline)) inline Vector loadLanes(const Value* at) {
    Vector value;
    std::memcpy(&value, at, sizeof value);
    return value;
}
template <typename Vector, typename Value>
__attribute__((always_inline)) inline void storeLanes(Value* at, const Vector& value) {
    std::memcpy(at, &value, sizeof value);
}

__attribute__((always_inline)) inline Ints stepsOf(const Ints& indices) {
#if defined(__AVX2__)
    return (Ints)_mm256_i32gather_epi32(kStepTable.data(), (__m256i)indices, 4);
#else
    Ints steps;
    for (int lane = 0; lane < kLanes; ++lane)
        steps[lane] = kStepTable[static_cast<std::size_t>(indices[lane])];
    return steps;
#endif
}

__attribute__((always_inline)) inline void encodeFrameInLanes(Lanes& lanes, int count,
                                                               std::int32_t target) {
    const Ints targets = Ints{} + target;
    const Ints zero = Ints{};
    for (int lane = 0; lane < count; lane += kLanes) {
        const Ints predictors = loadLanes<Ints>(lanes.predictors + lane);
        const Ints indices = loadLanes<Ints>(lanes.stepIndices + lane);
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
        storeLanes(lanes.squaredErrors + lane,
                   loadLanes<Longs>(lanes.squaredErrors + lane) +
                       __builtin_convertvector(low, Longs));
        storeLanes(lanes.squaredErrors + lane + kLanes / 2,
                   loadLanes<Longs>(lanes.squaredErrors + lane + kLanes / 2) +
                       __builtin_convertvector(high, Longs));
        storeLanes(lanes.predictors + lane, next);
        storeLanes(lanes.stepIndices + lane, nextIndices);
    }
}

} // namespace
} // namespace veltrane::ima::greedy
