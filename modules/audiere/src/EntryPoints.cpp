// The module's 21 C entry points. No exception crosses them: a failure to
// allocate is a null result like any other.
#include "modules/audiere/include/audiere.h"

#include "modules/audiere/src/FileSourceOpener.h"
#include "modules/audiere/src/SynthSources.h"

#include <memory>

namespace {

// Builds a source and gives up the unique_ptr's ownership, since a source deletes itself once its
// count falls to 0. Being noexcept with a catch-all, it turns a throwing constructor or a failed
// allocation into null, so the four synthetic entry points need no try block of their own.
template <typename Source, typename... Arguments>
audiere::SampleSource* createSource(Arguments... arguments) noexcept {
    try {
        return std::make_unique<Source>(arguments...).release();
    } catch (...) {
        return nullptr;
    }
}

} // namespace

using audiere_module::NoiseSource;
using audiere_module::ToneSource;

extern "C" {

AUDIERE_EXPORT const char* AdrGetVersion() {
    return "Veltrane decoder module 1.0";
}

// The adjacent literals join into one string: semicolons separate the formats, with none after the
// last. The text is static, so callers must not free it.
AUDIERE_EXPORT const char* AdrGetSupportedFileFormats() {
    return "MPEG Audio Stream:mp3,mp2,mp1;"
           "Microsoft WAVE:wav;"
           "Ogg Vorbis and Opus:ogg,oga,opus;"
           "FLAC:flac;"
           "AIFF:aiff,aifc,aif";
}

AUDIERE_EXPORT const char* AdrGetSupportedAudioDevices() {
    return "";
}

AUDIERE_EXPORT int AdrGetSampleSize(audiere::SampleFormat format) {
    // There is no default case: a C caller can pass a number outside the enumeration, and it falls
    // through to the 0 below.
    switch (format) {
    case audiere::SF_U8:
        return 1;
    case audiere::SF_S16:
        return 2;
    }
    return 0;
}

// The stubs that return null have to stay, because a binding resolves every name in
// AUDIERE_ENTRY_POINTS and requires each one.
AUDIERE_EXPORT audiere::AudioDevice* AdrOpenDevice(const char*, const char*) {
    return nullptr;
}

// A null from the opener and an exception thrown on the way look the same to the caller, who
// learns only that there is no source.
AUDIERE_EXPORT audiere::SampleSource* AdrOpenSampleSource(const char* filename,
                                                          audiere::FileFormat file_format) {
    try {
        return audiere_module::openFileSource(filename, file_format);
    } catch (...) {
        return nullptr;
    }
}

AUDIERE_EXPORT audiere::SampleSource* AdrOpenSampleSourceFromFile(audiere::File*,
                                                                  audiere::FileFormat) {
    return nullptr;
}

AUDIERE_EXPORT audiere::SampleSource* AdrCreateTone(double frequency) {
    return createSource<ToneSource>(ToneSource::Shape::Sine, frequency);
}

AUDIERE_EXPORT audiere::SampleSource* AdrCreateSquareWave(double frequency) {
    return createSource<ToneSource>(ToneSource::Shape::Square, frequency);
}

AUDIERE_EXPORT audiere::SampleSource* AdrCreateWhiteNoise() {
    return createSource<NoiseSource>(NoiseSource::Colour::White);
}

AUDIERE_EXPORT audiere::SampleSource* AdrCreatePinkNoise() {
    return createSource<NoiseSource>(NoiseSource::Colour::Pink);
}

// The source passed in is neither referenced nor released, so the caller's own references to it
// stand as they were. The same holds for the other stubs that take a source.
AUDIERE_EXPORT audiere::LoopPointSource* AdrCreateLoopPointSource(audiere::SampleSource*) {
    return nullptr;
}

AUDIERE_EXPORT audiere::OutputStream* AdrOpenSound(audiere::AudioDevice*, audiere::SampleSource*,
                                                   bool) {
    return nullptr;
}

AUDIERE_EXPORT audiere::SampleBuffer* AdrCreateSampleBuffer(void*, int, int, int,
                                                            audiere::SampleFormat) {
    return nullptr;
}

AUDIERE_EXPORT audiere::SampleBuffer* AdrCreateSampleBufferFromSource(audiere::SampleSource*) {
    return nullptr;
}

AUDIERE_EXPORT audiere::SoundEffect*
AdrOpenSoundEffect(audiere::AudioDevice*, audiere::SampleSource*, audiere::SoundEffectType) {
    return nullptr;
}

AUDIERE_EXPORT audiere::File* AdrOpenFile(const char*, bool) {
    return nullptr;
}

// The buffer is neither read nor kept, so the caller may free it straight after the call.
AUDIERE_EXPORT audiere::File* AdrCreateMemoryFile(const void*, int) {
    return nullptr;
}

AUDIERE_EXPORT const char* AdrEnumerateCDDevices() {
    return "";
}

AUDIERE_EXPORT audiere::CDDevice* AdrOpenCDDevice(const char*) {
    return nullptr;
}

AUDIERE_EXPORT audiere::MIDIDevice* AdrOpenMIDIDevice(const char*) {
    return nullptr;
}

} // extern "C"
