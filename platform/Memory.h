// Memory services beyond the C++ library's.
#pragma once

#include <cstddef>

namespace veltrane::platform {

// Asks the system to back the fresh memory [at, at + byteLength) with large
// pages when it is first written, where it can: a buffer of tens of megabytes
// filled from start to end then costs a few page faults instead of thousands
// (on Linux, a third of an uncompressed conversion). A hint only, given before
// the memory is touched; systems without such pages for ordinary programs
// ignore it.
void adviseLargePages(void* at, std::size_t byteLength);

} // namespace veltrane::platform
