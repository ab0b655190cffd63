// What every vector kernel header (TrellisAdvance.h, GreedyStep.h) needs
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
