// Helpers shared by the test programs: temporary folders, files as bytes, and
// audio fixtures generated at test time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace veltrane::test {

// Paths are UTF-8 in std::string throughout; these convert at the edge of
// std::filesystem (whose narrow strings are the ANSI code page on Windows).
std::filesystem::path fsPath(const std::string& utf8Path);
std::string utf8Path(const std::filesystem::path& path);

// The folder of the built programs and modules (ends in '/').
std::string builtProgramFolder();
// Copies the library DLLs that the built programs import (lib*.dll, in the
// Windows build) into folder, so that a program copied there starts without
// its modules; nothing on other systems.
void copyLibraryDlls(const std::string& folder);

// A fresh folder under the system's temporary folder, removed with all its
// content when the object dies.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return path_; } // ends in '/'
    std::string file(const std::string& name) const { return path_ + name; }

private:
    std::string path_;
};

std::vector<std::uint8_t> readFileBytes(const std::string& path);
void writeFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

enum class AudioFileType { Wav16, Wav24, Wav32, WavFloat, Wav8, Mp3, Ogg, Opus, Flac, Aiff16 };

// Sample value in -1..1 for a frame and a channel.
using SignalFunction = std::function<double(std::int64_t frame, int channel)>;

// A quiet musical signal: a chord that differs per channel.
SignalFunction chordSignal(int sampleRate);

// Writes an audio file through libsndfile; throws std::runtime_error on failure.
void writeAudioFile(const std::string& path, AudioFileType type, int channels, int sampleRate,
                    std::int64_t frameCount, const SignalFunction& signal);

// An ID3v2.3 tag as taggers put it in front of audio data: a title frame,
// then paddingByteLength zero bytes.
std::vector<std::uint8_t> id3v2Tag(std::size_t paddingByteLength);

// Interleaved 16-bit samples of a signal, as a 16-bit PCM writer would store them.
std::vector<std::int16_t> signalSamples(int channels, std::int64_t frameCount,
                                        const SignalFunction& signal);

} // namespace veltrane::test
