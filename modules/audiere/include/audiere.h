// The decoder module's public interface.
//
// The module exports 21 plain C entry points (undecorated names) and hands out
// sample sources: reference-counted C++ objects whose virtual functions come in
// the order declared below. The interface has no virtual destructor: a source
// deletes itself when its reference count reaches 0, so callers never delete
// one; they call unref() for every ref() they made.
//
// Every path passed as const char* is UTF-8, on Windows too.
//
// Only file decoding and the synthetic sources (tones, noise) are implemented.
// Every entry point about playback, devices, sounds, CD audio, MIDI and the
// library's own File objects returns null: AdrOpenDevice, AdrOpenSound,
// AdrCreateSampleBuffer, AdrCreateSampleBufferFromSource, AdrOpenSoundEffect,
// AdrOpenCDDevice, AdrOpenMIDIDevice, AdrCreateLoopPointSource, AdrOpenFile,
// AdrCreateMemoryFile and AdrOpenSampleSourceFromFile.
// AdrGetSupportedAudioDevices and AdrEnumerateCDDevices give an empty list.
#ifndef AUDIERE_H
#define AUDIERE_H

namespace audiere {

enum SampleFormat {
    SF_U8 = 0,  // unsigned 8-bit samples
    SF_S16 = 1, // signed 16-bit samples, host byte order (little-endian on every target we build)
};

enum FileFormat {
    FF_AUTODETECT = 0, // detect the format from the file's content, never from its name
    FF_WAV = 1,
    FF_OGG = 2,
    FF_FLAC = 3,
    FF_MP3 = 4,
    FF_MOD = 5,
    FF_AIFF = 6,
    FF_SPEEX = 7,
};

enum SoundEffectType {
    SINGLE = 0,
    MULTIPLE = 1,
};

// Objects of the interface that this module never creates: declared so that
// the entry points keep their real signatures.
class File;
class AudioDevice;
class OutputStream;
class SampleBuffer;
class SoundEffect;
class CDDevice;
class MIDIDevice;
class LoopPointSource;

class RefCounted {
protected:
    ~RefCounted() = default; // never deleted through the interface

public:
    virtual void ref() = 0;
    virtual void unref() = 0;
};

// A stream of interleaved sample frames. One frame holds one sample per
// channel; positions and lengths are counted in frames.
class SampleSource : public RefCounted {
protected:
    ~SampleSource() = default;

public:
    virtual void getFormat(int& channel_count, int& sample_rate, SampleFormat& sample_format) = 0;
    // Decodes up to frame_count frames into buffer (frame_count x channels x
    // sample size bytes); returns the frames delivered: fewer only at the end
    // of the stream, 0 once it is reached. A repeating source goes on from
    // its start instead.
    virtual int read(int frame_count, void* buffer) = 0;
    virtual void reset() = 0;
    virtual bool isSeekable() = 0;
    // Exact: the number of frames that reading from the start to the end
    // delivers, for a cut-off file too. 0 for the endless synthetic sources.
    virtual int getLength() = 0;
    virtual void setPosition(int position) = 0;
    virtual int getPosition() = 0;
    virtual bool getRepeat() = 0;
    virtual void setRepeat(bool repeat) = 0;
    virtual int getTagCount() = 0;
    virtual const char* getTagKey(int i) = 0;
    virtual const char* getTagValue(int i) = 0;
    virtual const char* getTagType(int i) = 0;
};

} // namespace audiere

// The module's 21 entry points, X(name) for each, in the order the interface
// lists them, which is the order a binding resolves them in; a binding
// requires every one. The build makes the export map and the Windows
// definition file from this list, and bindings make their tables from it.
#define AUDIERE_ENTRY_POINTS(X)                                                                    \
    X(AdrGetVersion)                                                                               \
    X(AdrGetSupportedFileFormats)                                                                  \
    X(AdrGetSupportedAudioDevices)                                                                 \
    X(AdrGetSampleSize)                                                                            \
    X(AdrOpenDevice)                                                                               \
    X(AdrOpenSampleSource)                                                                         \
    X(AdrOpenSampleSourceFromFile)                                                                 \
    X(AdrCreateTone)                                                                               \
    X(AdrCreateSquareWave)                                                                         \
    X(AdrCreateWhiteNoise)                                                                         \
    X(AdrCreatePinkNoise)                                                                          \
    X(AdrCreateLoopPointSource)                                                                    \
    X(AdrOpenSound)                                                                                \
    X(AdrCreateSampleBuffer)                                                                       \
    X(AdrCreateSampleBufferFromSource)                                                             \
    X(AdrOpenSoundEffect)                                                                          \
    X(AdrOpenFile)                                                                                 \
    X(AdrCreateMemoryFile)                                                                         \
    X(AdrEnumerateCDDevices)                                                                       \
    X(AdrOpenCDDevice)                                                                             \
    X(AdrOpenMIDIDevice)

#if defined(_WIN32)
// The DLL's export table lists exactly the entry points, by their plain names
// (a module-definition file made from AUDIERE_ENTRY_POINTS, as the ELF export
// map is).
#define AUDIERE_EXPORT
#elif defined(__GNUC__)
#define AUDIERE_EXPORT __attribute__((visibility("default")))
#else
#define AUDIERE_EXPORT
#endif

extern "C" {

// The module's version text.
AUDIERE_EXPORT const char* AdrGetVersion();
// "description:ext1,ext2;description:ext..." for every file format the module decodes.
AUDIERE_EXPORT const char* AdrGetSupportedFileFormats();
// Always the empty list: the module plays nothing.
AUDIERE_EXPORT const char* AdrGetSupportedAudioDevices();
// Bytes per sample: 1 for SF_U8, 2 for SF_S16, 0 for any other value.
AUDIERE_EXPORT int AdrGetSampleSize(audiere::SampleFormat format);
AUDIERE_EXPORT audiere::AudioDevice* AdrOpenDevice(const char* name, const char* parameters);
// Opens a file for decoding. filename is UTF-8 on every system, Windows
// included (never the ANSI code page). The returned source carries no
// reference of the caller's yet: call ref() on it to keep it. Null when the
// file is missing, is not a regular file (a folder, a FIFO, a device: opened
// without waiting and refused), is empty, not audio, or ends before any
// audio; nothing is ever printed.
// FF_AUTODETECT tells MPEG audio, WAVE, AIFF, FLAC, Ogg Vorbis and Opus apart
// by content; FF_WAV, FF_OGG, FF_FLAC, FF_MP3 and FF_AIFF accept only their
// own format; FF_MOD and FF_SPEEX are not supported. Samples come as SF_S16,
// or as SF_U8 from 8-bit PCM; channel count and rate are the file's own.
// MPEG audio whose rate or channel count changes midway (files joined byte
// for byte) comes whole in its first frames' format, the rest converted; its
// source then has a tag of type "decoder", key "warning", whose value says
// where the change was.
AUDIERE_EXPORT audiere::SampleSource* AdrOpenSampleSource(const char* filename,
                                                          audiere::FileFormat file_format);
// Not supported (this module has no File objects of its own): returns null.
AUDIERE_EXPORT audiere::SampleSource* AdrOpenSampleSourceFromFile(audiere::File* file,
                                                                  audiere::FileFormat file_format);
// Endless 16-bit mono sources at 44100 Hz, for tests: a full-scale sine tone,
// a square wave (frequency in Hz), white and pink noise. Not seekable;
// getLength() and getPosition() give 0.
AUDIERE_EXPORT audiere::SampleSource* AdrCreateTone(double frequency);
AUDIERE_EXPORT audiere::SampleSource* AdrCreateSquareWave(double frequency);
AUDIERE_EXPORT audiere::SampleSource* AdrCreateWhiteNoise();
AUDIERE_EXPORT audiere::SampleSource* AdrCreatePinkNoise();
AUDIERE_EXPORT audiere::LoopPointSource* AdrCreateLoopPointSource(audiere::SampleSource* source);
AUDIERE_EXPORT audiere::OutputStream* AdrOpenSound(audiere::AudioDevice* device,
                                                   audiere::SampleSource* source, bool streaming);
AUDIERE_EXPORT audiere::SampleBuffer* AdrCreateSampleBuffer(void* samples, int frame_count,
                                                            int channel_count, int sample_rate,
                                                            audiere::SampleFormat sample_format);
AUDIERE_EXPORT audiere::SampleBuffer*
AdrCreateSampleBufferFromSource(audiere::SampleSource* source);
AUDIERE_EXPORT audiere::SoundEffect* AdrOpenSoundEffect(audiere::AudioDevice* device,
                                                        audiere::SampleSource* source,
                                                        audiere::SoundEffectType type);
// Not supported (no File objects): both return null.
AUDIERE_EXPORT audiere::File* AdrOpenFile(const char* name, bool writeable);
AUDIERE_EXPORT audiere::File* AdrCreateMemoryFile(const void* buffer, int size);
AUDIERE_EXPORT const char* AdrEnumerateCDDevices();
AUDIERE_EXPORT audiere::CDDevice* AdrOpenCDDevice(const char* name);
AUDIERE_EXPORT audiere::MIDIDevice* AdrOpenMIDIDevice(const char* name);

} // extern "C"

#endif
