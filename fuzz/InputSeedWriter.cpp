// Writes small input files of every kind the program reads into a folder, as
// the first corpus of the decoder and ID3v2 fuzzers: PCM in WAVE, RF64 and
// AIFF, FLAC, Ogg Vorbis, Opus, MPEG audio (plain, tagged, mono, MPEG-2,
// inside WAVE, damaged), cut-off files and ID3v2 tags of every version.
// Made at fuzzing time, never kept in the repository.
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

std::string folder;

Bytes readBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void writeBytes(const std::string& name, const Bytes& bytes) {
    std::ofstream(folder + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// A short chord through libsndfile; the file's bytes, or nothing when this
// libsndfile cannot write the format.
Bytes encoded(const std::string& name, int format, int channelCount, int rate, int frameCount) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channelCount;
    info.format = format;
    const std::string path = folder + name;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        std::fprintf(stderr, "skipped %s: %s\n", name.c_str(), sf_strerror(nullptr));
        return {};
    }
    std::vector<double> samples(static_cast<std::size_t>(frameCount) * channelCount);
    for (int frame = 0; frame < frameCount; ++frame) {
        for (int channel = 0; channel < channelCount; ++channel) {
            const double t = static_cast<double>(frame) / rate;
            samples[static_cast<std::size_t>(frame) * channelCount + channel] =
                0.3 * std::sin(2 * M_PI * (220.0 + 57.0 * channel) * t) +
                0.1 * std::sin(2 * M_PI * 660.0 * t);
        }
    }
    sf_writef_double(file, samples.data(), frameCount);
    sf_close(file);
    return readBytes(path);
}

Bytes cut(Bytes bytes, double fraction) {
    bytes.resize(static_cast<std::size_t>(static_cast<double>(bytes.size()) * fraction));
    return bytes;
}

void appendText(Bytes& bytes, const std::string& text) {
    bytes.insert(bytes.end(), text.begin(), text.end());
}

void appendLittleEndian(Bytes& bytes, std::uint32_t value, int byteCount) {
    for (int i = 0; i < byteCount; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

// An ID3v2 tag of the given major version and flags, with one text frame
// and some padding; a footer when the flags ask for one.
Bytes id3v2Tag(int version, std::uint8_t flags, std::size_t paddingByteLength) {
    Bytes body;
    if (version == 2) {
        appendText(body, "TT2");
        body.insert(body.end(), {0, 0, 6, 0});
    } else {
        appendText(body, "TIT2");
        body.insert(body.end(), {0, 0, 0, 6, 0, 0, 0});
    }
    appendText(body, "Title");
    body.resize(body.size() + paddingByteLength, 0);
    Bytes tag;
    appendText(tag, "ID3");
    tag.insert(tag.end(), {static_cast<std::uint8_t>(version), 0, flags});
    for (int shift : {21, 14, 7, 0}) {
        tag.push_back(static_cast<std::uint8_t>((body.size() >> shift) & 0x7F));
    }
    tag.insert(tag.end(), body.begin(), body.end());
    if (flags & 0x10) {
        Bytes footer(tag.begin(), tag.begin() + 10);
        footer[0] = '3';
        footer[1] = 'D';
        footer[2] = 'I';
        tag.insert(tag.end(), footer.begin(), footer.end());
    }
    return tag;
}

Bytes concatenated(Bytes first, const Bytes& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// The MPEG data as the data chunk of a WAVE file with format tag 0x55.
Bytes mp3InWave(const Bytes& mp3, int channelCount, int rate) {
    Bytes body;
    appendText(body, "WAVEfmt ");
    appendLittleEndian(body, 30, 4);
    appendLittleEndian(body, 0x0055, 2);
    appendLittleEndian(body, static_cast<std::uint32_t>(channelCount), 2);
    appendLittleEndian(body, static_cast<std::uint32_t>(rate), 4);
    appendLittleEndian(body, 16000, 4);
    appendLittleEndian(body, 1, 2);
    appendLittleEndian(body, 0, 2);
    appendLittleEndian(body, 12, 2);
    body.insert(body.end(), {1, 0, 2, 0, 0, 0, 0xA1, 1, 1, 0, 0x71, 5});
    appendText(body, "data");
    appendLittleEndian(body, static_cast<std::uint32_t>(mp3.size()), 4);
    body.insert(body.end(), mp3.begin(), mp3.end());
    Bytes file;
    appendText(file, "RIFF");
    appendLittleEndian(file, static_cast<std::uint32_t>(body.size()), 4);
    return concatenated(file, body);
}

// The sample-rate bits of the MPEG frame header nearest the middle changed.
Bytes withForeignRateFrame(Bytes mp3) {
    for (std::size_t i = mp3.size() / 2; i + 2 < mp3.size(); ++i) {
        if (mp3[i] == 0xFF && (mp3[i + 1] & 0xE0) == 0xE0) {
            mp3[i + 2] ^= 0x04;
            break;
        }
    }
    return mp3;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    folder = std::string(argv[1]) + "/";
    constexpr int kRate = 44100;
    constexpr int kShort = 2205; // 50 ms: PCM seeds stay small

    encoded("pcm16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, kRate, kShort);
    encoded("pcm8-mono.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, 22050, kShort);
    encoded("pcm24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, kRate, kShort / 2);
    encoded("float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, kRate, kShort / 2);
    encoded("extensible.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 2, kRate, kShort);
    encoded("rf64.wav", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 2, kRate, kShort);
    encoded("ima.wav", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 2, kRate, kShort);
    encoded("pcm16.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 2, kRate, kShort);
    const Bytes flac = encoded("pcm16.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, kRate, 8000);
    encoded("pcm24-mono.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1, kRate, 4000);
    const Bytes ogg = encoded("vorbis.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, kRate, 8000);
    encoded("opus.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 2, 48000, 4800);
    const int mpeg = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    const Bytes mp3 = encoded("stereo.mp3", mpeg, 2, kRate, 12000);
    const Bytes mpeg2 = encoded("mono-22050.mp3", mpeg, 1, 22050, 6000);
    encoded("stereo-16000.mp3", mpeg, 2, 16000, 6000);
    encoded("mono-8000.mp3", mpeg, 1, 8000, 3000);

    writeBytes("cut.flac", cut(flac, 0.6));
    writeBytes("cut.ogg", cut(ogg, 0.8));
    writeBytes("cut.mp3", cut(mp3, 0.6));
    if (!mp3.empty()) {
        writeBytes("tagged.mp3", concatenated(id3v2Tag(3, 0, 64), mp3));
        writeBytes("rate-changed-frame.mp3", withForeignRateFrame(mp3));
        writeBytes("in-wave.wav", mp3InWave(mp3, 2, kRate));
        const Bytes middle(mp3.begin() + static_cast<std::ptrdiff_t>(mp3.size() / 3),
                           mp3.begin() + static_cast<std::ptrdiff_t>(mp3.size() * 2 / 3));
        writeBytes("junk-then.mp3", concatenated(Bytes(700, 0x5A), middle));
    }
    // A tag that states no length, junk, then MPEG-2 frames: what once led
    // libsndfile to its own, noisy MPEG decoder.
    Bytes zeroTag{'I', 'D', '3', 4, 0, 0, 0, 0, 0, 0};
    zeroTag.resize(70, 0xED);
    writeBytes("id3v2-empty-junk-mpeg2.mp3", concatenated(zeroTag, mpeg2));
    // Tags for the ID3v2 fuzzer, each before a little audio: every version,
    // a footer, unsynchronisation, an extended header flag, a size beyond
    // the end, and a tag alone.
    const Bytes audio(mp3.begin(), mp3.begin() + static_cast<std::ptrdiff_t>(
                                                     std::min<std::size_t>(mp3.size(), 600)));
    writeBytes("id3v22.mp3", concatenated(id3v2Tag(2, 0, 0), audio));
    writeBytes("id3v24-footer.mp3", concatenated(id3v2Tag(4, 0x10, 16), audio));
    writeBytes("id3v23-unsync-extended.mp3", concatenated(id3v2Tag(3, 0xC0, 8), audio));
    Bytes beyond = id3v2Tag(3, 0, 0);
    beyond[6] = 0x7F;
    writeBytes("id3v2-beyond-end.mp3", concatenated(beyond, audio));
    writeBytes("id3v2-alone.mp3", id3v2Tag(4, 0, 32));
    return 0;
}
