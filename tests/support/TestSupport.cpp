#include "TestSupport.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace veltrane::test {

std::string builtProgramFolder() { return VELTRANE_PROGRAM_DIR "/"; }

TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "veltrane-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary folder");
    }
    path_ = pattern + "/";
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // Restore write access first, so that tests of read-only folders clean up.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::uint8_t> readFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

SignalFunction chordSignal(int sampleRate) {
    return [sampleRate](std::int64_t frame, int channel) {
        const double t = static_cast<double>(frame) / sampleRate;
        const double root = channel == 0 ? 220.0 : 277.18;
        return 0.25 * std::sin(2 * M_PI * root * t) + 0.15 * std::sin(2 * M_PI * root * 1.5 * t) +
               0.1 * std::sin(2 * M_PI * root * 2.0 * t);
    };
}

namespace {

int sndfileFormat(AudioFileType type) {
    switch (type) {
    case AudioFileType::Wav16: return SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    case AudioFileType::Wav24: return SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    case AudioFileType::Wav32: return SF_FORMAT_WAV | SF_FORMAT_PCM_32;
    case AudioFileType::WavFloat: return SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    case AudioFileType::Wav8: return SF_FORMAT_WAV | SF_FORMAT_PCM_U8;
    case AudioFileType::Mp3: return SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    case AudioFileType::Ogg: return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    case AudioFileType::Opus: return SF_FORMAT_OGG | SF_FORMAT_OPUS;
    case AudioFileType::Flac: return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    case AudioFileType::Aiff16: return SF_FORMAT_AIFF | SF_FORMAT_PCM_16;
    }
    return 0;
}

} // namespace

std::vector<std::int16_t> signalSamples(int channels, std::int64_t frameCount,
                                        const SignalFunction& signal) {
    std::vector<std::int16_t> samples(static_cast<size_t>(frameCount * channels));
    for (std::int64_t frame = 0; frame < frameCount; ++frame) {
        for (int channel = 0; channel < channels; ++channel) {
            double value = std::lround(signal(frame, channel) * 32767.0);
            samples[static_cast<size_t>(frame * channels + channel)] =
                static_cast<std::int16_t>(std::clamp(value, -32768.0, 32767.0));
        }
    }
    return samples;
}

void writeAudioFile(const std::string& path, AudioFileType type, int channels, int sampleRate,
                    std::int64_t frameCount, const SignalFunction& signal) {
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = sndfileFormat(type);
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        throw std::runtime_error("cannot write " + path + ": " + sf_strerror(nullptr));
    }
    constexpr std::int64_t chunkFrames = 4096;
    std::vector<double> chunk(static_cast<size_t>(chunkFrames * channels));
    for (std::int64_t start = 0; start < frameCount; start += chunkFrames) {
        const std::int64_t frames = std::min(chunkFrames, frameCount - start);
        for (std::int64_t i = 0; i < frames; ++i) {
            for (int channel = 0; channel < channels; ++channel) {
                chunk[static_cast<size_t>(i * channels + channel)] = signal(start + i, channel);
            }
        }
        if (sf_writef_double(file, chunk.data(), frames) != frames) {
            sf_close(file);
            throw std::runtime_error("short write to " + path);
        }
    }
    if (sf_close(file) != 0) {
        throw std::runtime_error("cannot close " + path);
    }
}

} // namespace veltrane::test
