// Feeds arbitrary files to the removal of a leading ID3v2 tag and checks
// what it promises: a file it rewrote holds a tail of what it held and began
// with "ID3"; a file it left alone is unchanged; no scratch file remains.
#include "tags/TID3v2.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// The tag removal copies through a fresh 1 MiB buffer on every call. Under
// AddressSanitizer each such block is a fresh mapping whose pages are all
// faulted in again, which made this fuzzer ten times slower than its work:
// one block of that size is kept and handed out again. Only a use after
// free of that block goes unseen; its bounds stay guarded.
namespace {

constexpr std::size_t kReusedByteLength = 1 << 20;
void* reusedBlock = nullptr;
bool reusedBlockTaken = false;

// The sanitizer's own operators, which every other allocation keeps using.
void* nextNew(std::size_t byteLength) {
    static const auto function =
        reinterpret_cast<void* (*)(std::size_t)>(dlsym(RTLD_NEXT, "_Znwm"));
    return function(byteLength);
}

void nextDelete(void* block) {
    static const auto function = reinterpret_cast<void (*)(void*)>(dlsym(RTLD_NEXT, "_ZdlPv"));
    function(block);
}

} // namespace

void* operator new(std::size_t byteLength) {
    if (byteLength != kReusedByteLength || reusedBlockTaken) {
        return nextNew(byteLength);
    }
    if (reusedBlock == nullptr) {
        reusedBlock = nextNew(kReusedByteLength);
    }
    reusedBlockTaken = true;
    return reusedBlock;
}

void operator delete(void* block) noexcept {
    if (block != nullptr && block == reusedBlock) {
        reusedBlockTaken = false;
        return;
    }
    nextDelete(block);
}

void operator delete(void* block, std::size_t) noexcept {
    operator delete(block);
}

namespace {

std::string inputPath;

void removeInput() {
    unlink(inputPath.c_str());
    unlink((inputPath + "~").c_str());
}

std::vector<std::uint8_t> readBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "tag removal promise broken: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // In the temporary folder (TMPDIR): fuzz.sh points it at a RAM disk,
    // where rewriting and renaming a file thousands of times a second costs
    // no disk writes.
    inputPath = (std::filesystem::temp_directory_path() /
                 ("veltrane-id3v2-fuzz-" + std::to_string(getpid()) + ".mp3"))
                    .string();
    std::atexit(removeInput);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> input(data, data + size);
    unlink(inputPath.c_str()); // a new file: truncating one may flush it to disk first
    {
        std::ofstream file(inputPath, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!file.flush()) {
            std::perror(inputPath.c_str());
            std::exit(1);
        }
    }
    const bool stripped = veltrane::TID3v2().StripID3v2Tag(inputPath);
    const std::vector<std::uint8_t> output = readBytes(inputPath);
    if (stripped) {
        if (size < 10 || input[0] != 'I' || input[1] != 'D' || input[2] != '3') {
            fail("a file without a tag was rewritten");
        }
        if (output.size() > input.size() ||
            !std::equal(output.begin(), output.end(),
                        input.end() - static_cast<std::ptrdiff_t>(output.size()))) {
            fail("the rewritten file is not a tail of the original");
        }
    } else if (output != input) {
        fail("the file changed though nothing was stripped");
    }
    struct stat scratch {};
    if (stat((inputPath + "~").c_str(), &scratch) == 0) {
        fail("the scratch file remained");
    }
    return 0;
}
