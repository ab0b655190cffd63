/*
 * Supplies the test programs with temporary folders, whole-file reads and writes, and audio
 * generated from a formula, so that no sound file has to be stored. A signal is a function of
 * frame and channel: writeAudioFile samples it chunk by chunk into libsndfile, and signalSamples
 * turns the same function into the 16-bit values that a test can compare against. Paths travel as
 * UTF-8 strings and pass through fsPath where std::filesystem or a file stream needs them. A
 * fixture that cannot be created, read or written throws, so the test stops there and not at a
 * later comparison.
 */
#include "tests/support/TestSupport.h"

#ifdef _WIN32
#include "platform/windows/Win32Api.h"
// Declares sf_wchar_open.
#define ENABLE_SNDFILE_WINDOWS_PROTOTYPES 1
#endif
#include "tests/support/SoundFiles.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace veltrane::test {

std::filesystem::path fsPath(const std::string& utf8Path) {
    // The copy into char8_t picks the path constructor that decodes UTF-8; the plain string would
    // be taken in the system's narrow encoding.
    return std::filesystem::path(std::u8string(utf8Path.begin(), utf8Path.end()));
}

std::string utf8Path(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string builtProgramFolder() {
#ifdef _WIN32
    // The test programs sit in the program's folder; under Wine the build
    // machine's path would only work by luck of the current drive.
    std::wstring name(MAX_PATH, L'\0');
    DWORD length = 0;
    // A result equal to the buffer's size means that the name was cut, so the buffer doubles (260,
    // 520, 1040) until the name fits with room to spare.
    while ((length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()))) ==
           name.size()) {
        name.resize(name.size() * 2);
    }
    // Drops the unused zeros, which would otherwise become part of the path.
    name.resize(length);
    return utf8Path(std::filesystem::path(name).parent_path()) + "/";
#else
    return VELTRANE_PROGRAM_DIR "/";
#endif
}

void copyLibraryDlls(const std::string& folder) {
    for (const auto& entry : std::filesystem::directory_iterator(fsPath(builtProgramFolder()))) {
        const std::string name = utf8Path(entry.path().filename());
        if (name.starts_with("lib") && name.ends_with(".dll")) {
            // copy_file without options throws when the target exists, so the folder must not hold
            // these DLLs yet.
            std::filesystem::copy_file(entry.path(), fsPath(folder) / entry.path().filename());
        }
    }
}

TempFolder::TempFolder() {
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path candidate =
            base / ("veltrane-test-" + std::to_string(random() % 1000000000));
        std::error_code error;
        // True only when this call made the folder. A name that is already taken gives false, so
        // two test programs running at once cannot share a folder; the next attempt draws another
        // number.
        if (std::filesystem::create_directory(candidate, error)) {
            path_ = utf8Path(candidate) + "/";
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempFolder::~TempFolder() {
    // The overloads with an error code keep a failed cleanup from throwing out of the destructor.
    std::error_code ignored;
    // Restore write access first, so that tests of read-only folders clean up.
    std::filesystem::permissions(fsPath(path_), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(fsPath(path_), ignored);
}

std::vector<std::uint8_t> readFileBytes(const std::string& path) {
    std::ifstream in(fsPath(path), std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    // Stream buffer iterators hand over raw bytes; formatted input would skip those that look like
    // white space.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(fsPath(path), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

SignalFunction chordSignal(int sampleRate) {
    return [sampleRate](std::int64_t frame, int channel) {
        const double t = static_cast<double>(frame) / sampleRate;
        // Channel 0 sounds 220, 330 and 440 Hz, the other channels 277.18 Hz and its multiples.
        // The amplitudes add up to 0.5, so the chord cannot clip.
        const double root = channel == 0 ? 220.0 : 277.18;
        return 0.25 * std::sin(2 * M_PI * root * t) + 0.15 * std::sin(2 * M_PI * root * 1.5 * t) +
               0.1 * std::sin(2 * M_PI * root * 2.0 * t);
    };
}

namespace {

int sndfileFormat(AudioFileType type) {
    switch (type) {
    case AudioFileType::Wav16:
        return SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    case AudioFileType::Wav24:
        return SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    case AudioFileType::Wav32:
        return SF_FORMAT_WAV | SF_FORMAT_PCM_32;
    case AudioFileType::WavFloat:
        return SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    case AudioFileType::Wav8:
        return SF_FORMAT_WAV | SF_FORMAT_PCM_U8;
    case AudioFileType::Mp3:
        return SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    case AudioFileType::Ogg:
        return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    case AudioFileType::Opus:
        return SF_FORMAT_OGG | SF_FORMAT_OPUS;
    case AudioFileType::Flac:
        return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    case AudioFileType::Aiff16:
        return SF_FORMAT_AIFF | SF_FORMAT_PCM_16;
    }
    return 0;
}

} // namespace

std::vector<std::uint8_t> id3v2Tag(std::size_t paddingByteLength) {
    const std::string title = "Test title";
    const std::size_t frameLength = 1 + title.size(); // encoding byte, then the text
    // The length in a tag's header leaves out that header's own ten bytes. With 96 bytes of
    // padding: 10 for the frame header + 11 + 96 = 117, in a tag of 127 bytes.
    const std::size_t bodyLength = 10 + frameLength + paddingByteLength;
    std::vector<std::uint8_t> tag{'I', 'D', '3', 3, 0, 0}; // version 2.3.0, no flags
    for (int shift : {21, 14, 7, 0}) {                     // synchsafe: 7 bits a byte
        tag.push_back(static_cast<std::uint8_t>((bodyLength >> shift) & 0x7F));
    }
    tag.insert(tag.end(), {'T', 'I', 'T', '2'});
    // Version 2.3 stores a frame's length with plain 8-bit bytes, unlike the tag's length above.
    for (int shift : {24, 16, 8, 0}) {
        tag.push_back(static_cast<std::uint8_t>((frameLength >> shift) & 0xFF));
    }
    tag.insert(tag.end(), {0, 0, 0}); // frame flags, ISO-8859-1
    tag.insert(tag.end(), title.begin(), title.end());
    tag.resize(tag.size() + paddingByteLength, 0);
    return tag;
}

std::vector<std::int16_t> signalSamples(int channels, std::int64_t frameCount,
                                        const SignalFunction& signal) {
    std::vector<std::int16_t> samples(static_cast<size_t>(frameCount * channels));
    for (std::int64_t frame = 0; frame < frameCount; ++frame) {
        for (int channel = 0; channel < channels; ++channel) {
            // Full scale is 32767, so 0.5 gives 16383.5 and rounds to 16384. The clamp below keeps
            // a signal beyond -1..1 from wrapping in the cast.
            double value = std::lround(signal(frame, channel) * 32767.0);
            samples[static_cast<size_t>(frame * channels + channel)] =
                static_cast<std::int16_t>(std::clamp(value, -32768.0, 32767.0));
        }
    }
    return samples;
}

SNDFILE* openSoundFile(const std::string& path, int mode, SF_INFO* info) {
#ifdef _WIN32
    return sf_wchar_open(fsPath(path).c_str(), mode, info);
#else
    return sf_open(path.c_str(), mode, info);
#endif
}

void writeAudioFile(const std::string& path, AudioFileType type, int channels, int sampleRate,
                    std::int64_t frameCount, const SignalFunction& signal) {
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = sndfileFormat(type);
    SNDFILE* file = openSoundFile(path, SFM_WRITE, &info);
    if (file == nullptr) {
        // With no handle to ask, libsndfile reports the last failed open through a null pointer.
        throw std::runtime_error("cannot write " + path + ": " + sf_strerror(nullptr));
    }
    constexpr std::int64_t chunkFrames = 4096;
    std::vector<double> chunk(static_cast<size_t>(chunkFrames * channels));
    for (std::int64_t start = 0; start < frameCount; start += chunkFrames) {
        // The last chunk is the remainder: 2205 frames take a single pass of 2205, and 8820 take
        // 4096, 4096 and 628. A frame count of 0 writes a file without audio.
        const std::int64_t frames = std::min(chunkFrames, frameCount - start);
        for (std::int64_t i = 0; i < frames; ++i) {
            for (int channel = 0; channel < channels; ++channel) {
                chunk[static_cast<size_t>(i * channels + channel)] = signal(start + i, channel);
            }
        }
        // Counts frames, not single samples, so the result compares with frames whatever the
        // number of channels.
        if (sf_writef_double(file, chunk.data(), frames) != frames) {
            // The handle is a raw pointer, so it must be closed before the exception leaves.
            sf_close(file);
            throw std::runtime_error("short write to " + path);
        }
    }
    // Closing completes the file, including the lengths in its header, so its result counts as
    // much as a write's.
    if (sf_close(file) != 0) {
        throw std::runtime_error("cannot close " + path);
    }
}

} // namespace veltrane::test
