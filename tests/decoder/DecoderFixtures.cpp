/*
 * Builds and alters audio files as whole byte vectors in memory. The editing helpers read a file,
 * change the vector and write it back to the same path, so edits can be chained, but their order
 * matters: the MP3 helpers share a header parser that throws unless a Layer III frame starts where
 * it looks, so a tag has to be prepended after the Xing frame is removed, not before. The WAVE
 * wrapper works from the inside out because a size field can be written only once its content is
 * complete. Both sample writers go through one template that turns a failed open, short write or
 * failed close into an exception.
 */
#include "tests/decoder/DecoderFixtures.h"

#include "tests/support/TestSupport.h"

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

namespace veltrane::test {

namespace {

void appendText(std::vector<std::uint8_t>& bytes, const std::string& text) {
    bytes.insert(bytes.end(), text.begin(), text.end());
}

// Emits the lowest byte first: 417 (0x1A1) in two bytes gives A1 01. Bits above byteCount bytes
// are dropped, and byteCount may be at most 4, since a 32-bit value cannot be shifted by 32.
void appendLittleEndian(std::vector<std::uint8_t>& bytes, std::uint32_t value, int byteCount) {
    for (int i = 0; i < byteCount; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

// The byte length of an MPEG Layer III frame (MPEG-1, 2 or 2.5) from its
// header, the only layer libsndfile writes.
std::size_t mpegLayer3FrameLength(const std::uint8_t* header) {
    // Both bit rate tables are in kbit/s and indexed by the top four bits of the third header
    // byte. The zeros at index 0 and 15 mark entries that give no usable length and lead to the
    // throw below.
    static constexpr std::array<int, 16> mpeg1BitRates{0,   32,  40,  48,  56,  64,  80,  96,
                                                       112, 128, 160, 192, 224, 256, 320, 0};
    static constexpr std::array<int, 16> mpeg2BitRates{0,  8,  16, 24,  32,  40,  48,  56,
                                                       64, 80, 96, 112, 128, 144, 160, 0};
    // The lower versions reuse this table divided by 2 or 4: index 0 means 44100, 22050 or 11025
    // Hz.
    static constexpr std::array<int, 4> mpeg1SampleRates{44100, 48000, 32000, 0};
    const int version = (header[1] >> 3) & 3; // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
    // The mask 0xE6 keeps the last three sync bits and the two layer bits; 0xE2 means sync set and
    // layer bits 01, which is Layer III. The version and checksum bits are left out of the
    // comparison, so the reserved version 1 needs its own test.
    if (header[0] != 0xFF || (header[1] & 0xE6) != 0xE2 || version == 1) {
        throw std::runtime_error("not an MPEG Layer III frame header");
    }
    const bool mpeg1 = version == 3;
    const int bitRate = (mpeg1 ? mpeg1BitRates : mpeg2BitRates)[header[2] >> 4] * 1000;
    const int sampleRate =
        mpeg1SampleRates[(header[2] >> 2) & 3] / (mpeg1 ? 1 : (version == 2 ? 2 : 4));
    // Has to come before the division by sampleRate.
    if (bitRate == 0 || sampleRate == 0) {
        throw std::runtime_error("unexpected MPEG frame header");
    }
    // 1152 samples a frame (576 below MPEG-1) over 8 bits a byte give the factors 144 and 72. At
    // 128 kbit/s and 44100 Hz, 144 * 128000 / 44100 rounds down to 417, or 418 with the padding
    // bit set.
    return static_cast<std::size_t>((mpeg1 ? 144 : 72) * bitRate / sampleRate +
                                    ((header[2] >> 1) & 1));
}

template <typename Sample, typename Write>
void writeSndfile(const std::string& path, int sndfileFormat, int channelCount, int sampleRate,
                  const std::vector<Sample>& samples, Write write) {
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channelCount;
    info.format = sndfileFormat;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        throw std::runtime_error("cannot write " + path + ": " + sf_strerror(nullptr));
    }
    // libsndfile's sf_writef functions count frames, not samples: 2000 stereo samples are 1000
    // frames. Samples left over from an incomplete last frame are not written.
    const auto frameCount = static_cast<sf_count_t>(samples.size() / channelCount);
    const sf_count_t written = write(file, samples.data(), frameCount);
    // sf_close stands first in the condition so that the handle is closed even when the write came
    // up short.
    if (sf_close(file) != 0 || written != frameCount) {
        throw std::runtime_error("cannot write " + path);
    }
}

} // namespace

void prependBytes(const std::string& path, const std::vector<std::uint8_t>& prefix) {
    std::vector<std::uint8_t> bytes = prefix;
    const std::vector<std::uint8_t> original = readFileBytes(path);
    bytes.insert(bytes.end(), original.begin(), original.end());
    writeFileBytes(path, bytes);
}

void truncateFile(const std::string& path, std::size_t byteLength) {
    std::vector<std::uint8_t> bytes = readFileBytes(path);
    // Without the minimum, a byteLength beyond the end would make resize grow the file with zeros.
    bytes.resize(std::min(bytes.size(), byteLength));
    writeFileBytes(path, bytes);
}

void truncateFileTo(const std::string& path, double fraction) {
    const std::size_t byteLength = readFileBytes(path).size();
    truncateFile(path, static_cast<std::size_t>(static_cast<double>(byteLength) * fraction));
}

void removeXingFrame(const std::string& path) {
    std::vector<std::uint8_t> bytes = readFileBytes(path);
    const std::size_t frameLength = mpegLayer3FrameLength(bytes.data());
    const auto frameEnd = bytes.begin() + static_cast<std::ptrdiff_t>(frameLength);
    const std::string xing = "Xing";
    const std::string info = "Info";
    // The search stops at the end of the first frame, so the same letters in later audio data do
    // not count. LAME writes "Info" for constant and "Xing" for variable bit rate.
    const bool hasInfoFrame =
        std::search(bytes.begin(), frameEnd, xing.begin(), xing.end()) != frameEnd ||
        std::search(bytes.begin(), frameEnd, info.begin(), info.end()) != frameEnd;
    if (!hasInfoFrame) {
        throw std::runtime_error(path + " does not start with a Xing frame");
    }
    bytes.erase(bytes.begin(), frameEnd);
    writeFileBytes(path, bytes);
}

std::vector<std::size_t> mpegFrameOffsets(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::size_t> offsets;
    std::size_t offset = 0;
    // A last frame that is cut off is still listed as long as four bytes of it remain; a shorter
    // remainder is ignored. Other data between or after the frames, such as a tag, makes the
    // parser throw.
    while (offset + 4 <= bytes.size()) {
        offsets.push_back(offset);
        offset += mpegLayer3FrameLength(bytes.data() + offset);
    }
    return offsets;
}

void wrapMp3InWave(const std::string& mp3Path, const std::string& wavePath, int channelCount,
                   int sampleRate) {
    const std::vector<std::uint8_t> mp3 = readFileBytes(mp3Path);
    std::vector<std::uint8_t> format;
    appendLittleEndian(format, 0x0055, 2); // WAVE_FORMAT_MPEGLAYER3
    appendLittleEndian(format, static_cast<std::uint32_t>(channelCount), 2);
    appendLittleEndian(format, static_cast<std::uint32_t>(sampleRate), 4);
    appendLittleEndian(format, 16000, 4); // average bytes per second at 128 kbit/s
    appendLittleEndian(format, 1, 2);     // block alignment
    appendLittleEndian(format, 0, 2);     // bits per sample
    appendLittleEndian(format, 12, 2);    // extra bytes: MPEGLAYER3WAVEFORMAT
    appendLittleEndian(format, 1, 2);     // wID
    appendLittleEndian(format, 2, 4);     // fdwFlags: no padding
    appendLittleEndian(format, 417, 2);   // nBlockSize
    appendLittleEndian(format, 1, 2);     // nFramesPerBlock
    appendLittleEndian(format, 1393, 2);  // nCodecDelay
    std::vector<std::uint8_t> body;
    appendText(body, "WAVE");
    appendText(body, "fmt ");
    appendLittleEndian(body, static_cast<std::uint32_t>(format.size()), 4);
    body.insert(body.end(), format.begin(), format.end());
    appendText(body, "data");
    appendLittleEndian(body, static_cast<std::uint32_t>(mp3.size()), 4);
    body.insert(body.end(), mp3.begin(), mp3.end());
    // RIFF chunks start at even offsets. The pad byte is not part of the data chunk's own size,
    // written above, but it does count in the RIFF size taken from body below.
    if (mp3.size() % 2 != 0) {
        body.push_back(0);
    }
    std::vector<std::uint8_t> file;
    appendText(file, "RIFF");
    appendLittleEndian(file, static_cast<std::uint32_t>(body.size()), 4);
    file.insert(file.end(), body.begin(), body.end());
    writeFileBytes(wavePath, file);
}

void writeSndfileDoubles(const std::string& path, int sndfileFormat, int channelCount,
                         int sampleRate, const std::vector<double>& samples) {
    writeSndfile(path, sndfileFormat, channelCount, sampleRate, samples,
                 [](SNDFILE* file, const double* data, sf_count_t frameCount) {
                     return sf_writef_double(file, data, frameCount);
                 });
}

void writeSndfileInts(const std::string& path, int sndfileFormat, int channelCount, int sampleRate,
                      const std::vector<std::int32_t>& samples) {
    writeSndfile(path, sndfileFormat, channelCount, sampleRate, samples,
                 [](SNDFILE* file, const std::int32_t* data, sf_count_t frameCount) {
                     return sf_writef_int(file, data, frameCount);
                 });
}

std::vector<std::uint8_t> waveDataChunk(const std::vector<std::uint8_t>& fileBytes) {
    std::size_t position = 12;
    while (position + 8 <= fileBytes.size()) {
        std::uint32_t chunkLength = 0;
        // Copied because the offset may be unaligned for a 32-bit read. The bytes are taken in
        // host order, which matches the file on little-endian machines.
        std::memcpy(&chunkLength, fileBytes.data() + position + 4, 4);
        const std::size_t payload = position + 8;
        if (std::memcmp(fileBytes.data() + position, "data", 4) == 0) {
            // A stated length beyond the end of a cut file is limited to the bytes that are there.
            const std::size_t end = std::min<std::size_t>(fileBytes.size(), payload + chunkLength);
            return {fileBytes.begin() + static_cast<std::ptrdiff_t>(payload),
                    fileBytes.begin() + static_cast<std::ptrdiff_t>(end)};
        }
        // Steps over the pad byte of an odd chunk: a payload of 5 bytes moves the position by 8 +
        // 5 + 1 = 14.
        position = payload + chunkLength + (chunkLength & 1);
    }
    return {};
}

} // namespace veltrane::test
