#include "Kernels.h"

namespace veltrane::ima {

bool processorRunsAvx2Kernels() {
#if defined(VELTRANE_KERNELS_AVX2)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

} // namespace veltrane::ima
