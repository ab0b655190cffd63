/*
 * Maps a kernel set to its table of entry points, replacing a set the processor cannot run before
 * choosing.
 */
#include "modules/imamgr/codec/KernelEntries.h"

namespace veltrane::ima {

const KernelEntries& kernelEntries(KernelSet kernels) {
    if (!processorRuns(kernels))
        kernels = fastestKernelSet();
    switch (kernels) {
#if defined(VELTRANE_KERNELS_AVX512)
    case KernelSet::Avx512:
        return kAvx512Kernels;
#endif
#if defined(VELTRANE_KERNELS_AVX2)
    case KernelSet::Avx2:
        return kAvx2Kernels;
#endif
    // Generic lands here, needing no processor check.
    default:
        return kGenericKernels;
    }
}

} // namespace veltrane::ima
