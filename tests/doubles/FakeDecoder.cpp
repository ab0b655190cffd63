// A scriptable stand-in for the decoder module: sources with the formats,
// lengths and sample sizes that a test asks for, and an event for every call
// the engine makes on them. Built once per exported name set; see CMakeLists.
#include "tests/doubles/FakeModuleControl.h"

#include "modules/audiere/include/audiere.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// What one path should look like when opened. frameCount is the length the source claims and
// framesDelivered is where read() really stops, so a test can script a file that ends early. The
// format is a plain int so that values outside the enum can be scripted too.
struct SourceScript {
    int channels = 2;
    int sampleRate = 44100;
    int sampleFormat = audiere::SF_S16;
    int frameCount = 0;
    int framesDelivered = 0;
};

FakeEventSink eventSink = nullptr;
std::map<std::string, SourceScript> scripts;
// Used both by AdrGetSampleSize and by read(), so the size told to the engine and the bytes
// written always agree.
std::map<int, int> sampleSizes = {{audiere::SF_U8, 1}, {audiere::SF_S16, 2}};
// Counts sources from construction until their reference count falls to zero.
int openSourceCount = 0;
int misuseCount = 0;

void emit(const std::string& event) {
    if (eventSink != nullptr) {
        eventSink(event.c_str());
    }
}

// An unlisted format has size 0; read() then writes no bytes but still reports and advances over
// its frames.
int sampleSizeOf(int format) {
    auto found = sampleSizes.find(format);
    return found == sampleSizes.end() ? 0 : found->second;
}

// Plays back a script under manual reference counting. The count starts at zero, so the opener has
// to call ref() before unref() can bring it back to zero. Release only marks the object dead, and
// its memory stays with allSources.
class FakeSource final : public audiere::SampleSource {
public:
    FakeSource(std::string path, const SourceScript& script)
        : path_(std::move(path)), script_(script) {
        // Counted before any ref(), so a source that is opened and then forgotten still shows up
        // as open.
        ++openSourceCount;
    }
    ~FakeSource() = default;

    void ref() override {
        checkAlive("ref");
        ++count_;
        emit("ref(" + path_ + ")");
    }
    void unref() override {
        // The check comes before the count changes, so the final, legitimate unref() is not
        // reported as misuse.
        checkAlive("unref");
        emit("unref(" + path_ + ")");
        if (--count_ == 0) {
            dead_ = true;
            --openSourceCount;
        }
    }
    void getFormat(int& channel_count, int& sample_rate,
                   audiere::SampleFormat& sample_format) override {
        checkAlive("getFormat");
        emit("getFormat(" + path_ + ")");
        channel_count = script_.channels;
        sample_rate = script_.sampleRate;
        sample_format = static_cast<audiere::SampleFormat>(script_.sampleFormat);
    }
    int read(int frame_count, void* buffer) override {
        checkAlive("read");
        emit("read(" + path_ + ", " + std::to_string(frame_count) + ")");
        // Limits the request to what is left. With framesDelivered 10 and position 8, a request
        // for 4 frames yields 2 and the next one 0. The outer max covers a position set past the
        // end, where the difference is negative.
        const int frames = std::max(0, std::min(frame_count, script_.framesDelivered - position_));
        const int sampleSize = sampleSizeOf(script_.sampleFormat);
        auto* out = static_cast<unsigned char*>(buffer);
        for (int frame = 0; frame < frames; ++frame) {
            for (int channel = 0; channel < script_.channels; ++channel) {
                // Computed from the absolute frame position, so the data is the same whatever
                // chunk sizes the caller reads in.
                const int value = FakeDecoder_SampleValue(position_ + frame, channel);
                // Writes the low byte first: with a size of 2, 0x1234 goes out as 0x34, 0x12.
                for (int byte = 0; byte < sampleSize; ++byte) {
                    *out++ = static_cast<unsigned char>((value >> (8 * byte)) & 0xFF);
                }
            }
        }
        position_ += frames;
        return frames;
    }
    void reset() override { position_ = 0; }
    bool isSeekable() override { return true; }
    int getLength() override {
        checkAlive("getLength");
        emit("getLength(" + path_ + ")");
        // Reports the claimed length, which may differ from the number of frames that read()
        // delivers.
        return script_.frameCount;
    }
    // Takes the position unchecked; past the end, read() simply returns 0 frames.
    void setPosition(int position) override { position_ = position; }
    int getPosition() override { return position_; }
    bool getRepeat() override { return false; }
    void setRepeat(bool) override {}
    int getTagCount() override { return 0; }
    const char* getTagKey(int) override { return nullptr; }
    const char* getTagValue(int) override { return nullptr; }
    const char* getTagType(int) override { return nullptr; }

private:
    // Records the misuse and returns, so the calling method still runs to its end and the test can
    // go on to look at the count and the events.
    void checkAlive(const char* method) {
        if (dead_) {
            ++misuseCount;
            emit(std::string("misuse: ") + method + "(" + path_ + ") after the last unref");
        }
    }

    std::string path_;
    // A copy, so scripting the path again affects only sources opened later.
    SourceScript script_;
    int count_ = 0;
    int position_ = 0;
    bool dead_ = false;
};

// Sources stay allocated until the module is unloaded, so that a call on a
// released source is counted as misuse instead of touching freed memory.
std::vector<std::unique_ptr<FakeSource>> allSources;

} // namespace

extern "C" {

void FakeDecoder_SetEventSink(FakeEventSink sink) {
    eventSink = sink;
}

// Replaces any earlier script for the path. A negative framesDelivered means all of them: 1000
// with -1 delivers 1000 frames, while 1000 with 600 claims 1000 but ends after 600.
void FakeDecoder_ScriptSource(const char* path, int32_t channels, int32_t sampleRate,
                              int32_t sampleFormat, int32_t frameCount, int32_t framesDelivered) {
    scripts[path] = SourceScript{channels, sampleRate, sampleFormat, frameCount,
                                 framesDelivered < 0 ? frameCount : framesDelivered};
}

void FakeDecoder_SetSampleSize(int32_t sampleFormat, int32_t byteSize) {
    // Also affects sources that are already open, because read() looks the size up on each call.
    sampleSizes[sampleFormat] = byteSize;
}

int32_t FakeDecoder_OpenSourceCount(void) {
    return openSourceCount;
}

int32_t FakeDecoder_MisuseCount(void) {
    return misuseCount;
}

const char* AdrGetVersion() {
    return "fake decoder";
}
const char* AdrGetSupportedFileFormats() {
    return "";
}
const char* AdrGetSupportedAudioDevices() {
    return "";
}
int AdrGetSampleSize(audiere::SampleFormat format) {
    return sampleSizeOf(format);
}
audiere::AudioDevice* AdrOpenDevice(const char*, const char*) {
    return nullptr;
}

audiere::SampleSource* AdrOpenSampleSource(const char* filename, audiere::FileFormat file_format) {
    // A std::string must not be built from null, so a null name gets a printable placeholder that
    // can appear in the event.
    const std::string path = filename == nullptr ? "(null)" : filename;
    emit("open(" + path + ", " + std::to_string(file_format) + ")");
    auto script = scripts.find(path);
    // A path without a script acts as a file that cannot be opened. The event has been sent by
    // then, so failed attempts are visible too.
    if (script == scripts.end()) {
        return nullptr;
    }
    // Each open makes a new source with its own position and count, even for the same path. The
    // vector owns it through a unique_ptr, so the returned pointer stays valid when the vector
    // grows.
    allSources.push_back(std::make_unique<FakeSource>(path, script->second));
    return allSources.back().get();
}

// From here to the end, the entry points only complete the exported set: they return at once, send
// no event and change no state.
audiere::SampleSource* AdrOpenSampleSourceFromFile(audiere::File*, audiere::FileFormat) {
    return nullptr;
}
audiere::SampleSource* AdrCreateTone(double) {
    return nullptr;
}
audiere::SampleSource* AdrCreateSquareWave(double) {
    return nullptr;
}
audiere::SampleSource* AdrCreateWhiteNoise() {
    return nullptr;
}
audiere::SampleSource* AdrCreatePinkNoise() {
    return nullptr;
}
audiere::LoopPointSource* AdrCreateLoopPointSource(audiere::SampleSource*) {
    return nullptr;
}
audiere::OutputStream* AdrOpenSound(audiere::AudioDevice*, audiere::SampleSource*, bool) {
    return nullptr;
}
audiere::SampleBuffer* AdrCreateSampleBuffer(void*, int, int, int, audiere::SampleFormat) {
    return nullptr;
}
audiere::SampleBuffer* AdrCreateSampleBufferFromSource(audiere::SampleSource*) {
    return nullptr;
}
audiere::SoundEffect* AdrOpenSoundEffect(audiere::AudioDevice*, audiere::SampleSource*,
                                         audiere::SoundEffectType) {
    return nullptr;
}
audiere::File* AdrOpenFile(const char*, bool) {
    return nullptr;
}
audiere::File* AdrCreateMemoryFile(const void*, int) {
    return nullptr;
}
const char* AdrEnumerateCDDevices() {
    return "";
}
audiere::CDDevice* AdrOpenCDDevice(const char*) {
    return nullptr;
}
audiere::MIDIDevice* AdrOpenMIDIDevice(const char*) {
    return nullptr;
}

} // extern "C"
