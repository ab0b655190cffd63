// Feeds arbitrary files to the real decoder module from the program's folder,
// as the engine opens them, and checks the module's promises: the length is
// exactly what reading delivers, reading again after reset() or
// setPosition() gives the same frames, and nothing is ever printed.
#include "engine/Audiere.h"

#include "modules/audiere/include/audiere.h"
#include "platform/FileSystem.h"
#include "platform/SharedModule.h"

#include <sanitizer/common_interface_defs.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace veltrane;

// The module of the program's own folder, with its entry points.
const AudiereBinding& decoderModule() {
    static const AudiereBinding loaded(platform::SharedModule::load(
        platform::programFolder() + platform::moduleFileName("audiere")));
    return loaded;
}

// The input goes to a file of this process's own: the module reads paths.
std::string inputPath;
std::string capturePath;
// Everything written to stdout and stderr while the module runs lands here.
int captureFile = -1;
int realStdout = -1;
int realStderr = -1;

void restoreOutput() {
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(realStdout, STDOUT_FILENO);
    dup2(realStderr, STDERR_FILENO);
}

// Shows what was captured on the real stderr.
void replayCapture() {
    char chunk[4096];
    off_t offset = 0;
    ssize_t count = 0;
    while ((count = pread(captureFile, chunk, sizeof chunk, offset)) > 0) {
        [[maybe_unused]] const ssize_t written = write(realStderr, chunk, count);
        offset += count;
    }
}

// A sanitizer report made while output was captured went to the capture.
void onDeath() {
    restoreOutput();
    replayCapture();
}

[[noreturn]] void fail(const char* what) {
    restoreOutput();
    replayCapture();
    std::fprintf(stderr, "decoder promise broken: %s\n", what);
    std::abort();
}

// At a normal exit only: after a finding the capture shows what was printed.
void removeFiles() {
    unlink(inputPath.c_str());
    unlink(capturePath.c_str());
}

void writeInput(const std::uint8_t* data, std::size_t size) {
    unlink(inputPath.c_str()); // a new file: truncating one may flush it to disk first
    const int file = open(inputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (file < 0 || write(file, data, size) != static_cast<ssize_t>(size) || close(file) != 0) {
        std::perror(inputPath.c_str());
        std::exit(1);
    }
}

// FNV-1a over bytes: the same value however the bytes were cut into reads.
struct Digest {
    std::uint64_t value = 14695981039346656037ULL;
    void add(const std::uint8_t* bytes, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            value = (value ^ bytes[i]) * 1099511628211ULL;
        }
    }
};

struct ReadResult {
    std::int64_t frameCount = 0;
    Digest all;       // of every frame read
    Digest fromMarks; // of the frames from mark on
};

// Reads the source to its end in reads of chunkFrameCount frames.
ReadResult readToEnd(audiere::SampleSource* source, int chunkFrameCount, std::size_t bytesPerFrame,
                     std::int64_t mark) {
    std::vector<std::uint8_t> chunk(static_cast<std::size_t>(chunkFrameCount) * bytesPerFrame);
    ReadResult result;
    for (;;) {
        const int count = source->read(chunkFrameCount, chunk.data());
        if (count < 0 || count > chunkFrameCount) {
            fail("read() gave a count outside what was asked");
        }
        if (count == 0) {
            return result;
        }
        const std::size_t byteCount = static_cast<std::size_t>(count) * bytesPerFrame;
        result.all.add(chunk.data(), byteCount);
        const std::int64_t skipped =
            std::min<std::int64_t>(count, std::max<std::int64_t>(0, mark - result.frameCount));
        result.fromMarks.add(chunk.data() + static_cast<std::size_t>(skipped) * bytesPerFrame,
                             byteCount - static_cast<std::size_t>(skipped) * bytesPerFrame);
        result.frameCount += count;
    }
}

void exercise(audiere::SampleSource* source, std::size_t inputSize) {
    int channelCount = 0;
    int sampleRate = 0;
    audiere::SampleFormat sampleFormat = audiere::SF_S16;
    source->getFormat(channelCount, sampleRate, sampleFormat);
    const int sampleSize = decoderModule().entries().AdrGetSampleSize(sampleFormat);
    if (channelCount < 1 || sampleRate < 1 || sampleSize < 1) {
        fail("getFormat() gave an impossible format");
    }
    const std::size_t bytesPerFrame = static_cast<std::size_t>(channelCount) * sampleSize;
    const int length = source->getLength();
    if (length <= 0 || !source->isSeekable() || source->getPosition() != 0) {
        fail("an opened file has no length, cannot seek or does not start at 0");
    }
    // A mark somewhere inside, picked by the input.
    const int mark = static_cast<int>(static_cast<std::int64_t>(length) *
                                      static_cast<std::int64_t>(inputSize % 7 + 1) / 8);

    const ReadResult first = readToEnd(source, 4096, bytesPerFrame, mark);
    if (first.frameCount != length || source->getPosition() != length) {
        fail("reading delivered another number of frames than getLength()");
    }
    source->reset();
    const ReadResult again = readToEnd(source, 1000, bytesPerFrame, mark);
    if (again.frameCount != length || again.all.value != first.all.value) {
        fail("reading after reset() gave other frames");
    }
    // Backwards from the end, then forwards from an earlier frame.
    source->setPosition(mark);
    const ReadResult fromMark = readToEnd(source, 777, bytesPerFrame, 0);
    if (fromMark.frameCount != length - mark || fromMark.all.value != first.fromMarks.value) {
        fail("reading after setPosition() gave other frames");
    }
    source->setPosition(mark / 2);
    source->setPosition(mark);
    const ReadResult forward = readToEnd(source, 4096, bytesPerFrame, 0);
    if (forward.frameCount != length - mark || forward.all.value != first.fromMarks.value) {
        fail("reading after a forward setPosition() gave other frames");
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!decoderModule().hasAllEntryPoints()) {
        std::fprintf(stderr, "the decoder module cannot be loaded from %s\n",
                     platform::programFolder().c_str());
        std::exit(1);
    }
    // In the temporary folder (TMPDIR): fuzz.sh points it at a RAM disk,
    // where rewriting a file thousands of times a second costs no disk
    // writes.
    const std::string stem = (std::filesystem::temp_directory_path() /
                              ("veltrane-decoder-fuzz-" + std::to_string(getpid())))
                                 .string();
    inputPath = stem + ".input";
    capturePath = stem + ".output";
    std::atexit(removeFiles);
    captureFile = open(capturePath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    realStdout = dup(STDOUT_FILENO);
    realStderr = dup(STDERR_FILENO);
    if (captureFile < 0 || realStdout < 0 || realStderr < 0) {
        std::perror("output capture");
        std::exit(1);
    }
    __sanitizer_set_death_callback(onDeath);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    writeInput(data, size);
    if (ftruncate(captureFile, 0) != 0) {
        std::exit(1);
    }
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(captureFile, STDOUT_FILENO);
    dup2(captureFile, STDERR_FILENO);

    audiere::SampleSource* source =
        decoderModule().entries().AdrOpenSampleSource(inputPath.c_str(), audiere::FF_AUTODETECT);
    if (source != nullptr) {
        source->ref();
        exercise(source, size);
        source->unref();
    }

    restoreOutput();
    if (lseek(captureFile, 0, SEEK_END) > 0) {
        fail("the module printed something");
    }
    return 0;
}
