// Control entry points of the test doubles of the two codec modules.
//
// Each double exports these beside the module's own entry points. A test looks
// them up with dlsym on the same path that the engine loads: dlopen of one path
// gives one handle, so the test scripts the very instance the engine calls.
// FakeModules.h wraps them for C++ tests.
#ifndef FAKE_MODULE_CONTROL_H
#define FAKE_MODULE_CONTROL_H

#include <stdint.h>

#ifdef _WIN32
#define FAKE_CONTROL_EXPORT __declspec(dllexport)
#else
#define FAKE_CONTROL_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Receives one event text per call the engine made into a double, such as
// "ref(/tmp/a.wav)" or "IMACompress(0)". The text lives only during the call.
typedef void (*FakeEventSink)(const char* event);

// ---- The decoder double ----
//
// Events: "open(<path>, <fileFormat>)", "ref(<path>)", "unref(<path>)",
// "getFormat(<path>)", "getLength(<path>)", "read(<path>, <frameCount>)".

FAKE_CONTROL_EXPORT void FakeDecoder_SetEventSink(FakeEventSink sink);
// From now on AdrOpenSampleSource(path, any format) gives a source with this
// format. getLength reports frameCount; read delivers framesDelivered frames in
// all (a negative value: frameCount), each sample FakeDecoder_SampleValue.
// A path without a script opens as null ("Could not read").
FAKE_CONTROL_EXPORT void FakeDecoder_ScriptSource(const char* path, int32_t channels,
                                                  int32_t sampleRate, int32_t sampleFormat,
                                                  int32_t frameCount, int32_t framesDelivered);
// What AdrGetSampleSize answers for a format (default 1 for SF_U8, 2 for SF_S16,
// 0 otherwise).
FAKE_CONTROL_EXPORT void FakeDecoder_SetSampleSize(int32_t sampleFormat, int32_t byteSize);
// Sources opened and not yet given back down to a count of 0.
FAKE_CONTROL_EXPORT int32_t FakeDecoder_OpenSourceCount(void);
// Calls on a source after its count reached 0, and unrefs below 0. Sources
// are kept alive after their last unref, so such misuse is counted, not a crash.
FAKE_CONTROL_EXPORT int32_t FakeDecoder_MisuseCount(void);

// The sample the decoder double delivers for a frame and channel: never 0, so
// that frames not delivered (left as zero bytes) are told apart.
static inline int16_t FakeDecoder_SampleValue(int64_t frame, int32_t channel) {
    return (int16_t)(1 + (frame % 10000) * 2 + channel);
}

// ---- The compressor double ----
//
// Events, one per call: "GetIMAManager(<blockSize>, <flags>, <channels>, <id>)"
// with <id> "IMAManagerGUID" when the 16 bytes match, "other-id" or "null";
// "ReleaseIMAManager(<h>)", "IMAGetDecompSizeBySize(<h>, <byteLength>)",
// "IMALoadSamples(<h>, samples|null, <sampleCount>)", "IMAGetCompressedSize(<h>)",
// "IMACompress(<h>)", "IMAUnloadSamples(<h>)"; the eleven other entry points
// give "<name>(...)".

FAKE_CONTROL_EXPORT void FakeCompressor_SetEventSink(FakeEventSink sink);
// What GetIMAManager answers (default 0, a valid handle).
FAKE_CONTROL_EXPORT void FakeCompressor_SetManagerResult(int32_t result);
// S: what IMAGetDecompSizeBySize answers (default 4082, like the real module).
FAKE_CONTROL_EXPORT void FakeCompressor_SetBlockSampleCount(int32_t sampleCount);
// What IMAGetCompressedSize answers after the loadIndex-th IMALoadSamples
// (counted from 0). Unscripted: whole blocks of 2048 bytes for the samples
// loaded, ceil(sampleCount / S) blocks.
FAKE_CONTROL_EXPORT void FakeCompressor_ScriptCompressedSize(int32_t loadIndex, int32_t byteLength);
// Managers created and not yet released.
FAKE_CONTROL_EXPORT int32_t FakeCompressor_OpenManagerCount(void);
// A copy of what the loadIndex-th IMALoadSamples was given; count -1 when
// there was no such call.
FAKE_CONTROL_EXPORT int32_t FakeCompressor_LoadedSampleCount(int32_t loadIndex);
FAKE_CONTROL_EXPORT const int16_t* FakeCompressor_LoadedSamples(int32_t loadIndex);

// The bytes IMACompress writes for the loadIndex-th load.
static inline uint8_t FakeCompressor_CompressedByte(int32_t loadIndex, int64_t index) {
    return (uint8_t)(0xA0 + loadIndex * 16 + index % 16);
}

#ifdef __cplusplus
}
#endif

#endif
