// The vector kernels for processors with AVX2; this file alone is compiled
// with -mavx2 (see CMakeLists.txt), and runs only where the processor says
// it has AVX2 (Kernels.h).
#include "modules/imamgr/codec/KernelBuild.h"

const veltrane::ima::KernelEntries veltrane::ima::kAvx2Kernels = kThisBuildsEntries;
