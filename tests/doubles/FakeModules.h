// The test doubles of the decoder and compressor modules, for C++ tests:
// where they are, how to put one where the engine looks for its module, and
// how to script it and read what the engine did with it.
//
// Typical use:
//     FakeModuleFolder modules;                 // both doubles, under the real names
//     modules.decoder().scriptSource("a.wav", {.frameCount = 100});
//     EventRecorder recorder;                   // decoder/compressor calls and log lines
//     ASSERT_TRUE(LoadAudiere(modules.path()));
//     ... run the stage ...
//     EXPECT_THAT(recorder.events(), ElementsAre("open(a.wav, 0)", "ref(a.wav)", ...));
// Release every source before the module is unloaded (UnloadAudiere and the
// double's control object both hold it).
#pragma once

#include "tests/doubles/FakeModuleControl.h"

#include "engine/Log.h"
#include "modules/audiere/include/audiere.h"
#include "platform/SharedModule.h"
#include "tests/support/TestSupport.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace veltrane::test {

// The names each module exports, in the order the engine resolves them.
const std::vector<std::string>& decoderEntryPointNames();    // 21
const std::vector<std::string>& compressorEntryPointNames(); // 18

// The built doubles: complete, or lacking exactly one entry point.
std::string fakeDecoderPath();
std::string fakeDecoderPathWithout(const std::string& entryPointName);
std::string fakeCompressorPath();
std::string fakeCompressorPathWithout(const std::string& entryPointName);

// Copies a module file into folder under fileName (such as AudiereModuleName)
// and returns the copy's path.
std::string installModuleAs(const std::string& modulePath, const std::string& folder,
                            const std::string& fileName);

// True while the module file at path is loaded in this process.
bool isModuleLoaded(const std::string& path);

// Collects, in one order, every event of both doubles and every LogLine text
// (as "log: <text>") while it lives. One recorder at a time.
class EventRecorder {
public:
    EventRecorder();
    ~EventRecorder();
    EventRecorder(const EventRecorder&) = delete;
    EventRecorder& operator=(const EventRecorder&) = delete;

    const std::vector<std::string>& events() const { return events_; }
    // Only the log texts, without the "log: " prefix.
    std::vector<std::string> logLines() const;
    void clear() { events_.clear(); }
    void record(std::string event) { events_.push_back(std::move(event)); }

private:
    std::vector<std::string> events_;
    ScopedLogSink logSink_;
};

// The event sink the doubles call; forwards to the current EventRecorder.
extern "C" void recordFakeModuleEvent(const char* event);

// A handle on a module file that this process has loaded (or now loads),
// kept until the object dies.
class LoadedModule {
public:
    explicit LoadedModule(const std::string& path);
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;
    // Throws std::runtime_error when the name is missing.
    void* symbol(const char* name) const;

private:
    platform::SharedModule module_;
};

struct FakeSourceScript {
    int channels = 2;
    int sampleRate = 44100;
    int sampleFormat = audiere::SF_S16;
    int frameCount = 0;
    int framesDelivered = -1; // negative: all frameCount frames
};

// Scripts the decoder double loaded from installedPath.
class FakeDecoder {
public:
    explicit FakeDecoder(const std::string& installedPath);
    void scriptSource(const std::string& path, const FakeSourceScript& script);
    void setSampleSize(int sampleFormat, int byteSize);
    int openSourceCount() const;
    int misuseCount() const;
    static std::int16_t sampleValue(std::int64_t frame, int channel) {
        return FakeDecoder_SampleValue(frame, channel);
    }

private:
    LoadedModule module_;
};

// Scripts the compressor double loaded from installedPath.
class FakeCompressor {
public:
    explicit FakeCompressor(const std::string& installedPath);
    void setManagerResult(std::int32_t result);
    void setBlockSampleCount(std::int32_t sampleCount);
    void scriptCompressedSize(int loadIndex, std::int32_t byteLength);
    int openManagerCount() const;
    // What the loadIndex-th IMALoadSamples was given; nothing when no such call.
    std::optional<std::vector<std::int16_t>> loadedSamples(int loadIndex) const;
    static std::uint8_t compressedByte(int loadIndex, std::int64_t index) {
        return FakeCompressor_CompressedByte(loadIndex, index);
    }

private:
    LoadedModule module_;
};

// A temporary folder holding both complete doubles under the real modules'
// file names, for LoadAudiere(path()) and LoadIMAManager(path()).
class FakeModuleFolder {
public:
    FakeModuleFolder();
    const std::string& path() const { return folder_.path(); }
    std::string file(const std::string& name) const { return folder_.file(name); }
    FakeDecoder& decoder() { return *decoder_; }
    FakeCompressor& compressor() { return *compressor_; }

private:
    TempFolder folder_;
    std::unique_ptr<FakeDecoder> decoder_;
    std::unique_ptr<FakeCompressor> compressor_;
};

} // namespace veltrane::test
