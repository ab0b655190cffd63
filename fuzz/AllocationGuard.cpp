#include "fuzz/AllocationGuard.h"

#include <sanitizer/allocator_interface.h>

#include <cstdio>
#include <cstdlib>

namespace veltrane::fuzz {

namespace {

thread_local std::size_t currentLimit = 0; // 0: not watching

// Called by the sanitizer's allocator for every allocation, also those made
// inside the compressor module.
void watchAllocation(const volatile void*, std::size_t byteLength) {
    if (currentLimit != 0 && byteLength > currentLimit) {
        std::fprintf(stderr, "allocation of %zu bytes, beyond the %zu bytes the input allows\n",
                     byteLength, currentLimit);
        std::abort();
    }
}

void ignoreFree(const volatile void*) {}

const bool hooksInstalled =
    __sanitizer_install_malloc_and_free_hooks(watchAllocation, ignoreFree) != 0;

} // namespace

AllocationGuard::AllocationGuard(std::size_t limitByteLength) {
    if (!hooksInstalled) {
        std::fprintf(stderr, "the allocation hooks could not be installed\n");
        std::abort();
    }
    currentLimit = limitByteLength;
}

AllocationGuard::~AllocationGuard() {
    currentLimit = 0;
}

} // namespace veltrane::fuzz
