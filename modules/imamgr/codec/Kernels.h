// Which build of the vector kernels (TrellisKernel.h, GreedyLanes.h) runs:
// each is compiled for one instruction set, and the processor itself is asked
// which ones it runs, so that the module runs anywhere and needs nothing from
// the loader or the operating system to choose. Every build gives the same
// results; only their speed differs.
#pragma once

namespace veltrane::ima {

enum class KernelSet {
    Generic, // any processor of the build's target
    Avx2,
    Avx512, // AVX-512 F, VL, BW and DQ
};

// Whether this build holds set and this processor runs it.
bool processorRuns(KernelSet set);

// The fastest set that processorRuns().
KernelSet fastestKernelSet();

} // namespace veltrane::ima
