// Watches the largest single allocation made while the reader works on one
// input, so that a fuzzer can prove the header never makes it allocate more
// than the input justifies.
#pragma once

#include <cstddef>

namespace veltrane::fuzz {

class AllocationGuard {
public:
    // Aborts when an allocation of more than limitByteLength bytes is made on
    // this thread while the guard lives.
    explicit AllocationGuard(std::size_t limitByteLength);
    ~AllocationGuard();
    AllocationGuard(const AllocationGuard&) = delete;
    AllocationGuard& operator=(const AllocationGuard&) = delete;
};

} // namespace veltrane::fuzz
