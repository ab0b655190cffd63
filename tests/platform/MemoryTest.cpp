#include "platform/Memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace veltrane;

namespace {

constexpr std::size_t kMiB = 1024 * 1024;
constexpr std::uintptr_t kLargePage = 2 * kMiB;

#if defined(__linux__)
// The flags (VmFlags in /proc/self/smaps) of the mapping that holds address.
std::string mappingFlagsAt(const void* address) {
    const auto wanted = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        std::uintptr_t begin = 0;
        std::uintptr_t end = 0;
        char dash = 0;
        std::istringstream range(line);
        if (range >> std::hex >> begin >> dash >> end && dash == '-' &&
            line.find(':') > line.find(' ')) {
            inside = begin <= wanted && wanted < end;
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            return line.substr(8);
        }
    }
    return {};
}
#endif

} // namespace

TEST(AdviseLargePages, MarksOnlyTheWholeLargePagesOfAFreshBufferAndKeepsItsBytes) {
    // Nothing to mark: no memory, no length, less than one large page.
    platform::adviseLargePages(nullptr, 64 * kMiB);
    std::uint8_t small[64] = {};
    platform::adviseLargePages(small, 0);
    platform::adviseLargePages(small, sizeof small);

    std::vector<std::uint8_t> buffer;
    buffer.reserve(12 * kMiB + 123);
    platform::adviseLargePages(buffer.data(), buffer.capacity());
    buffer.resize(buffer.capacity(), 0x5A);
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](auto b) { return b == 0x5A; }));

#if defined(__linux__)
    if (!std::filesystem::exists("/sys/kernel/mm/transparent_hugepage")) {
        GTEST_SKIP() << "this kernel has no transparent large pages";
    }
    const auto start = reinterpret_cast<std::uintptr_t>(buffer.data());
    const std::uintptr_t firstWhole = (start + kLargePage - 1) & ~(kLargePage - 1);
    const auto flagged = [](std::uintptr_t at) {
        return mappingFlagsAt(reinterpret_cast<const void*>(at)).find(" hg") != std::string::npos;
    };
    EXPECT_TRUE(flagged(firstWhole));
    EXPECT_TRUE(flagged(firstWhole + 4 * kMiB));
    // The part before the first whole large page, which the buffer may share
    // with the allocator's other memory, is left as it was.
    if (start != firstWhole) {
        EXPECT_FALSE(flagged(start));
    }
#endif
}
