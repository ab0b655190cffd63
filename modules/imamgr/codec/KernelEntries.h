// The entry points of one build of the vector kernels (the search's step,
// TrellisKernel.h, and the textbook encodings', GreedyLanes.h), and the
// builds this program holds: each build's own source file fills in its
// table (KernelBuild.h).
#pragma once

#include "modules/imamgr/codec/GreedyLanes.h"
#include "modules/imamgr/codec/Kernels.h"
#include "modules/imamgr/codec/TrellisKernel.h"

namespace veltrane::ima {

struct KernelEntries {
    trellis::AdvanceFunction advance;
    trellis::AdvancePairFunction advanceSideBySide;
    greedy::FramesFunction encodeFrames;
};

// The entries of kernels, or of the fastest set where the processor does
// not run that one.
const KernelEntries& kernelEntries(KernelSet kernels);

extern const KernelEntries kGenericKernels;
#if defined(VELTRANE_KERNELS_AVX2)
extern const KernelEntries kAvx2Kernels;
#endif
#if defined(VELTRANE_KERNELS_AVX512)
extern const KernelEntries kAvx512Kernels;
#endif

} // namespace veltrane::ima
