// The vector kernels for processors with AVX-512; this file alone is compiled
// for it (see CMakeLists.txt), and runs only where the processor says it can
// (Kernels.h). Its kernels work in vectors of 16 lanes where they have room.
#include "modules/imamgr/codec/KernelBuild.h"

const veltrane::ima::KernelEntries veltrane::ima::kAvx512Kernels = kThisBuildsEntries;
