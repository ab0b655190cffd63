/*
 * Loads the real decoder module once and gives tests its entry points, plus helpers to open a
 * source, read it out and capture what is printed. Calls into the module go through decoder(),
 * which checks the binding before handing out its table. openSource() wraps the raw pointer in a
 * SourceRef, whose lifetime holds the reference; formatOf() and readToEnd() then work on the
 * borrowed pointer. Output capture is separate: it swaps the process-wide stdout and stderr
 * descriptors while an action runs.
 */
#include "tests/decoder/LoadedDecoder.h"

#include "platform/SharedModule.h"
#include "tests/support/TestSupport.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <unistd.h>

// In sanitizer builds: libsndfile 1.2.0 never frees the Vorbis header state
// of an Ogg file whose headers are cut off (vorbis_info_init without its
// vorbis_info_clear). The leak is the library's, a few kilobytes per such
// file, and not to be fixed from here.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:vorbis_info_init\n";
}

namespace veltrane::test {

namespace {

// Only the binding is cached; the checks below run on each call, so a module that failed to load
// throws every time and not just on first use.
const AudiereBinding& loadDecoder() {
    // Held until the test program ends, like the program holds it.
    static const AudiereBinding binding(platform::SharedModule::load(decoderModulePath()));
    if (!binding.isLoaded()) {
        throw std::runtime_error("cannot load " + decoderModulePath());
    }
    // The lambda is generic because the entry points have different function pointer types.
    AudiereEntryPoints::forEach(binding.entries(), [](const char* name, const auto& entry) {
        if (entry == nullptr) {
            throw std::runtime_error(std::string("the decoder module lacks ") + name);
        }
    });
    return binding;
}

// A file descriptor that dup() gave, closed with the object.
class DuplicatedDescriptor {
public:
    explicit DuplicatedDescriptor(int original) : descriptor_(dup(original)) {
        // Throwing from the constructor means the destructor does not run, so close() is never
        // called with -1.
        if (descriptor_ < 0) {
            throw std::runtime_error("dup failed");
        }
    }
    ~DuplicatedDescriptor() { close(descriptor_); }
    // A copy would close the same descriptor twice.
    DuplicatedDescriptor(const DuplicatedDescriptor&) = delete;
    DuplicatedDescriptor& operator=(const DuplicatedDescriptor&) = delete;
    int get() const { return descriptor_; }

private:
    int descriptor_;
};

// Sends stdout and stderr to target for the object's life.
class OutputRedirection {
public:
    explicit OutputRedirection(int target) {
        // Text buffered before the switch belongs to the old outputs, so it has to leave before
        // dup2 changes where they lead.
        flushStreams();
        dup2(target, STDOUT_FILENO);
        dup2(target, STDERR_FILENO);
    }
    ~OutputRedirection() {
        // Anything still buffered must reach the target before the old outputs come back, or it
        // would be missing from the capture.
        flushStreams();
        dup2(savedOut_.get(), STDOUT_FILENO);
        dup2(savedErr_.get(), STDERR_FILENO);
    }
    OutputRedirection(const OutputRedirection&) = delete;
    OutputRedirection& operator=(const OutputRedirection&) = delete;

private:
    static void flushStreams() {
        std::fflush(stdout);
        std::fflush(stderr);
    }
    // Member initialisers run before the constructor body, so both copies are taken while the
    // descriptors still lead to the original outputs. They are closed after the destructor body
    // has restored them.
    DuplicatedDescriptor savedOut_{STDOUT_FILENO};
    DuplicatedDescriptor savedErr_{STDERR_FILENO};
};

// unique_ptr skips its deleter for a null pointer, so a failed fopen never reaches fclose.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

} // namespace

std::string decoderModulePath() {
    return builtProgramFolder() + platform::moduleFileName("audiere");
}

const AudiereEntryPoints& decoder() {
    return loadDecoder().entries();
}

// Null is accepted and kept, so a failed open can be tested through operator bool.
SourceRef::SourceRef(audiere::SampleSource* source) : source_(source) {
    if (source_ != nullptr) {
        source_->ref();
    }
}

SourceRef::~SourceRef() {
    if (source_ != nullptr) {
        source_->unref();
    }
}

// SourceRef can be neither copied nor moved; returning it by value works because the object is
// built directly in the caller's variable.
SourceRef openSource(const std::string& path, audiere::FileFormat format) {
    return SourceRef(decoder().AdrOpenSampleSource(path.c_str(), format));
}

SourceFormat formatOf(audiere::SampleSource* source) {
    SourceFormat format;
    source->getFormat(format.channelCount, format.sampleRate, format.sampleFormat);
    return format;
}

// The buffer is sized from the source's own format: 4096 frames of 16-bit stereo take 4096 * 2 * 2
// = 16384 bytes.
std::vector<std::uint8_t> readToEnd(audiere::SampleSource* source, int chunkFrameCount) {
    const SourceFormat format = formatOf(source);
    const std::size_t bytesPerFrame = static_cast<std::size_t>(format.channelCount) *
                                      decoder().AdrGetSampleSize(format.sampleFormat);
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> chunk(static_cast<std::size_t>(chunkFrameCount) * bytesPerFrame);
    for (;;) {
        const int frameCount = source->read(chunkFrameCount, chunk.data());
        // A short read does not end the loop; only zero or a negative count does.
        if (frameCount <= 0) {
            break;
        }
        // Only the delivered frames are appended, since the rest of the chunk may hold data from
        // an earlier read.
        bytes.insert(bytes.end(), chunk.begin(),
                     chunk.begin() + static_cast<std::ptrdiff_t>(frameCount * bytesPerFrame));
    }
    return bytes;
}

// Copies in the machine's byte order; memcpy avoids alignment and aliasing trouble. An odd last
// byte is dropped.
std::vector<std::int16_t> asSamples16(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

std::string capturedOutputOf(const std::function<void()>& action) {
    TempFolder folder;
    const std::string capturePath = folder.file("output");
    {
        const std::unique_ptr<std::FILE, FileCloser> capture(std::fopen(capturePath.c_str(), "w"));
        if (!capture) {
            throw std::runtime_error("cannot create " + capturePath);
        }
        // Declared after the file, so it is destroyed first: outputs are flushed and restored,
        // then the file is closed, and only then is it read back. The same happens if the action
        // throws.
        const OutputRedirection redirection(fileno(capture.get()));
        action();
    }
    const std::vector<std::uint8_t> bytes = readFileBytes(capturePath);
    return std::string(bytes.begin(), bytes.end());
}

} // namespace veltrane::test
