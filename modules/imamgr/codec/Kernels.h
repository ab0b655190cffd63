// Which build of the vector kernels (TrellisKernel.h, GreedyLanes.h) this
// processor runs: asked of the processor itself when the module starts, so
// that the module runs anywhere and needs nothing from the loader or the
// operating system to choose.
#pragma once

namespace veltrane::ima {

bool processorRunsAvx2Kernels();

} // namespace veltrane::ima
