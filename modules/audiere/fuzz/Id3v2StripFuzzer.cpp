// Feeds arbitrary files to the removal of a leading ID3v2 tag and checks
// what it promises: a file it rewrote holds a tail of what it held and began
// with "ID3"; a file it left alone is unchanged; no scratch file remains.
#include <TID3v2.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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
    inputPath = "id3v2-fuzz-" + std::to_string(getpid()) + ".mp3";
    std::atexit(removeInput);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> input(data, data + size);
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
