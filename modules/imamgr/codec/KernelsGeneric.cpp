// The vector kernels for any processor of the build's target.
#include "KernelBuild.h"

const veltrane::ima::KernelEntries veltrane::ima::kGenericKernels = kThisBuildsEntries;
