// Operations on the lanes of the kernels' vectors (VectorKernel.h): filled
// from one value, clamped, compared, folded across their lanes, halved.
// Like everything a kernel header holds, they have internal linkage and are
// inlined into the kernel that uses them.
#pragma once

#include "modules/imamgr/codec/VectorKernel.h"

#include <array>
#include <cstdint>

#if defined(__AVX__)
#include <immintrin.h>
#endif

namespace veltrane::ima {
namespace {

template <typename Vector, typename Lane> VELTRANE_INLINE inline Vector splat(Lane v) {
    return Vector{} + v;
}
// The clamp to 16-bit samples, in the processor's own minimum and maximum
// where the compiler would not find them in a comparison.
template <typename Vector> VELTRANE_INLINE inline Vector clampToSamples(Vector value) {
#if defined(__AVX512F__)
    // (In their zero-masking form with every lane set: the plain form's
    // undefined start value upsets GCC's check for uninitialised use.)
    constexpr __mmask16 all = 0xffff;
    if constexpr (kWidthOf<Vector> == 16)
        return _mm512_maskz_min_ps(all, _mm512_maskz_max_ps(all, value, _mm512_set1_ps(-32768.0f)),
                                   _mm512_set1_ps(32767.0f));
#endif
#if defined(__AVX__)
    if constexpr (kWidthOf<Vector> == 8)
        return _mm256_min_ps(_mm256_max_ps(value, _mm256_set1_ps(-32768.0f)),
                             _mm256_set1_ps(32767.0f));
#endif
    const Vector lowest = splat<Vector>(-32768.0f);
    const Vector highest = splat<Vector>(32767.0f);
    value = value > lowest ? value : lowest;
    return value < highest ? value : highest;
}
template <typename Vector> VELTRANE_INLINE inline Vector lesser(const Vector& a, const Vector& b) {
    return a < b ? a : b;
}
template <typename Vector>
VELTRANE_INLINE inline Vector greatest(const Vector& a, const Vector& b) {
    return a < b ? b : a;
}
// The one of a vector's lanes that keep(a, b) prefers, lane by lane, to all
// others, in every lane.
template <typename Vector, typename Keep>
VELTRANE_INLINE inline Vector acrossLanes(Vector v, Keep keep) {
    if constexpr (kWidthOf<Vector> == 16) {
        v = keep(
            v, __builtin_shufflevector(v, v, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7));
        v = keep(
            v, __builtin_shufflevector(v, v, 4, 5, 6, 7, 0, 1, 2, 3, 12, 13, 14, 15, 8, 9, 10, 11));
        v = keep(
            v, __builtin_shufflevector(v, v, 2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13));
        return keep(
            v, __builtin_shufflevector(v, v, 1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14));
    } else {
        v = keep(v, __builtin_shufflevector(v, v, 4, 5, 6, 7, 0, 1, 2, 3));
        v = keep(v, __builtin_shufflevector(v, v, 2, 3, 0, 1, 6, 7, 4, 5));
        return keep(v, __builtin_shufflevector(v, v, 1, 0, 3, 2, 5, 4, 7, 6));
    }
}
// The smallest or the largest of a vector's lanes, in every lane.
template <typename Vector> VELTRANE_INLINE inline Vector smallestInEveryLane(Vector v) {
    return acrossLanes(v, [](Vector a, Vector b) VELTRANE_INLINE { return a < b ? a : b; });
}
template <typename Vector> VELTRANE_INLINE inline Vector largestInEveryLane(Vector v) {
    return acrossLanes(v, [](Vector a, Vector b) VELTRANE_INLINE { return a < b ? b : a; });
}
VELTRANE_INLINE inline int smaller(int a, int b) {
    return a < b ? a : b;
}
VELTRANE_INLINE inline int larger(int a, int b) {
    return a < b ? b : a;
}

// One half of a wide vector's lanes (a narrow vector is its own half).
template <int Half, typename Vector> VELTRANE_INLINE inline auto halfOf(const Vector& v) {
    if constexpr (kWidthOf<Vector> == 2 * kNarrowLanes) {
        if constexpr (Half == 0)
            return __builtin_shufflevector(v, v, 0, 1, 2, 3, 4, 5, 6, 7);
        else
            return __builtin_shufflevector(v, v, 8, 9, 10, 11, 12, 13, 14, 15);
    } else {
        return v;
    }
}
// The narrow vector's lanes, each kept with the wide one's two lanes of the
// same place by keep(a, b), so that only one vector is folded across lanes.
// Narrow and Wide may also be records of vectors that give a halfOf() of
// their own beside them.
template <typename Narrow, typename Wide, typename Keep>
VELTRANE_INLINE inline Narrow foldedWith(const Narrow& narrow, const Wide& wide, Keep keep) {
    if constexpr (kWideLanes > kNarrowLanes)
        return keep(narrow, keep(halfOf<0>(wide), halfOf<1>(wide)));
    else
        return narrow;
}

// A vector width as a type, for a body written once for either width.
template <int Width> struct LaneWidth { static constexpr int value = Width; };

// Whole vectors of constants, loaded rather than built lane by lane.
// They are as wide as the widest vector; a narrower one loads their first
// lanes.
using IntLanes = std::array<std::int32_t, kWideLanes>;
constexpr IntLanes lanesOf(std::int32_t value) {
    IntLanes lanes{};
    for (std::int32_t& lane : lanes)
        lane = value;
    return lanes;
}
constexpr IntLanes makeLaneSteps() {
    IntLanes lanes{};
    for (int lane = 0; lane < kWideLanes; ++lane)
        lanes[lane] = lane;
    return lanes;
}
// Each lane's own number: 0, 1, 2, ...
alignas(64) constexpr IntLanes kLaneSteps = makeLaneSteps();

} // namespace
} // namespace veltrane::ima
