/*
 * Asks the processor which kernel builds it can run; a build left out at compile time counts as
 * not runnable, so its table is never chosen.
 */
#include "modules/imamgr/codec/Kernels.h"

#include <initializer_list>

namespace veltrane::ima {

bool processorRuns(KernelSet set) {
    switch (set) {
    case KernelSet::Generic:
        return true;
    case KernelSet::Avx2:
#if defined(VELTRANE_KERNELS_AVX2)
        // Fills in the data that __builtin_cpu_supports() reads, in case this runs before the
        // runtime's own constructor has.
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2");
#else
        return false;
#endif
    case KernelSet::Avx512:
#if defined(VELTRANE_KERNELS_AVX512)
        // The compiler's runtime also checks that the operating system saves
        // the wide registers.
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
               __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx512dq");
#else
        return false;
#endif
    }
    return false;
}

KernelSet fastestKernelSet() {
    // Fastest first, since the first set that runs is returned.
    for (KernelSet set : {KernelSet::Avx512, KernelSet::Avx2})
        if (processorRuns(set))
            return set;
    return KernelSet::Generic;
}

} // namespace veltrane::ima
