// What every vector kernel header (SearchStep.h, GreedyStep.h) needs
// first. Such a header is included by one source file per instruction set,
// each compiled with its own flags, and everything in it has internal
// linkage, so that no function compiled for one instruction set can stand in
// for the same function of another.
#pragma once

// Vectors pass between functions in registers only where AVX is enabled, so
// every function that takes or gives one is inlined into the kernel's entry:
// none is ever called across that difference, and the compiler's note about
// it is moot (for GCC it is turned off in CMakeLists.txt).
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wpsabi"
#endif
#define VELTRANE_INLINE __attribute__((always_inline))

#include <cstdint>
#include <cstring>

namespace veltrane::ima {
namespace {

// The kernels work in vectors of 8 lanes, and where the instruction set has
// registers of 16 (AVX-512) in vectors of 16 wherever they have room: half
// the instructions for wide rows, without 8 more lanes for narrow ones.
inline constexpr int kNarrowLanes = 8;
#if defined(__AVX512F__)
inline constexpr int kWideLanes = 16;
#else
inline constexpr int kWideLanes = kNarrowLanes;
#endif

template <int Width> struct VectorsOf {
    typedef float Floats __attribute__((vector_size(4 * Width)));
    typedef std::int32_t Ints __attribute__((vector_size(4 * Width)));
    typedef std::uint32_t UnsignedInts __attribute__((vector_size(4 * Width)));
    typedef std::int16_t Shorts __attribute__((vector_size(2 * Width)));
    typedef std::uint32_t HalfInts __attribute__((vector_size(2 * Width)));
    typedef std::uint64_t Longs __attribute__((vector_size(4 * Width)));
};

template <typename Vector> inline constexpr int kWidthOf = static_cast<int>(sizeof(Vector) / 4);

// Of two things, the one for vectors of Width lanes: narrow or wide.
template <int Width, typename Narrow, typename Wide>
VELTRANE_INLINE inline auto& ofWidth(Narrow& narrow, Wide& wide) {
    if constexpr (Width == kNarrowLanes)
        return narrow;
    else
        return wide;
}

template <typename Vector, typename Lane> VELTRANE_INLINE inline Vector loadLanes(const Lane* at) {
    Vector value;
    std::memcpy(&value, at, sizeof value);
    return value;
}
template <typename Lane, typename Vector>
VELTRANE_INLINE inline void storeLanes(Lane* at, const Vector& value) {
    std::memcpy(at, &value, sizeof value);
}

} // namespace
} // namespace veltrane::ima
