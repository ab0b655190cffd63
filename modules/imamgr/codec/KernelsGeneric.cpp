// The vector kernels for any processor of the build's target.
#include "modules/imamgr/codec/KernelBuild.h"

const veltrane::ima::KernelEntries veltrane::ima::kGenericKernels = kThisBuildsEntries;
