#include "platform/Memory.h"

#include <cstdint>
#include <sys/mman.h>

namespace veltrane::platform {

void adviseLargePages(void* at, std::size_t byteLength) {
#if defined(MADV_HUGEPAGE)
    // Only the whole large pages inside the range can be backed so; rounding
    // inwards also keeps the advice off memory that neighbours the buffer.
    constexpr std::uintptr_t largePage = 2 * 1024 * 1024;
    const auto first = reinterpret_cast<std::uintptr_t>(at);
    const std::uintptr_t begin = (first + largePage - 1) & ~(largePage - 1);
    const std::uintptr_t end = (first + byteLength) & ~(largePage - 1);
    if (at != nullptr && begin < end) {
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
#else
    (void)at;
    (void)byteLength;
#endif
}

} // namespace veltrane::platform
