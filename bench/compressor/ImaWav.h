// Reading IMA ADPCM WAV files as ffmpeg writes them (-c:a adpcm_ima_wav),
// decoded with the games' expansion (shifts and adds, ImaTables.h), and
// writing plain 16-bit PCM WAV files for ffmpeg to read.
#pragma once

#include "modules/imamgr/codec/ImaTables.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace veltrane::bench {

// Interleaved samples of a stereo IMA ADPCM WAV file: per block a 4-byte
// header per channel, then chunks of 4 bytes (8 codes) per channel in turn.
inline std::vector<std::int16_t> decodeImaWav(const std::vector<std::uint8_t>& file,
                                              int& sampleRate) {
    // The checked at() throws std::out_of_range when a field runs past the end, so a chunk cut
    // short stops the decoding.
    const auto u16 = [&](std::size_t at) { return file.at(at) | file.at(at + 1) << 8; };
    const auto u32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(u16(at)) | static_cast<std::uint32_t>(u16(at + 2)) << 16;
    };
    int channels = 0;
    int blockAlign = 0;
    std::int64_t frameCount = -1;
    std::size_t dataAt = 0;
    std::size_t dataLength = 0;
    // Starting at 12 steps over the RIFF tag, its size and the WAVE tag, which are not checked.
    // Chunks with other ids are skipped by their length.
    for (std::size_t at = 12; at + 8 <= file.size();) {
        const std::string id(file.begin() + static_cast<std::ptrdiff_t>(at),
                             file.begin() + static_cast<std::ptrdiff_t>(at) + 4);
        const std::size_t length = u32(at + 4);
        if (id == "fmt ") {
            if (u16(at + 8) != 0x11)
                throw std::runtime_error("not IMA ADPCM");
            channels = u16(at + 10);
            sampleRate = static_cast<int>(u32(at + 12));
            blockAlign = u16(at + 20);
        } else if (id == "fact") {
            frameCount = u32(at + 8);
        } else if (id == "data") {
            dataAt = at + 8;
            // A declared length beyond the end of the file is cut to the bytes present. The
            // subtraction cannot wrap, because the loop condition keeps dataAt within the file.
            dataLength = std::min(length, file.size() - dataAt);
        }
        // Chunks are padded to an even size: a length of 5 moves on by 8 + 5 + 1 = 14 bytes.
        at += 8 + length + (length & 1);
    }
    // A block of 8 bytes would hold the two headers and no codes. A dataAt of 0 means no data
    // chunk was found.
    if (channels != 2 || blockAlign <= 8 || dataAt == 0)
        throw std::runtime_error("unexpected IMA ADPCM WAV layout");
    std::vector<std::int16_t> samples;
    // With a blockAlign of 2048 this is (2048 - 8) / 2 = 1020 bytes, so a block yields 1 + 2 *
    // 1020 = 2041 frames.
    const int codeBytesPerChannel = (blockAlign - 4 * channels) / channels;
    for (std::size_t block = dataAt;
         block + static_cast<std::size_t>(blockAlign) <= dataAt + dataLength;
         block += static_cast<std::size_t>(blockAlign)) {
        std::vector<std::int16_t> channelSamples[2];
        ima::ChannelState states[2];
        for (int c = 0; c < 2; ++c) {
            const std::uint8_t* header = &file[block + 4 * static_cast<std::size_t>(c)];
            // The step index is capped because it comes straight from the file and a byte can hold
            // up to 255.
            states[c] = {static_cast<std::int16_t>(header[0] | header[1] << 8),
                         std::min<int>(header[2], ima::kMaxStepIndex)};
            // The header's predictor is itself the block's first sample, ahead of the coded ones.
            channelSamples[c].push_back(static_cast<std::int16_t>(states[c].predictor));
        }
        const std::uint8_t* codes = &file[block + 8];
        for (int group = 0; group < codeBytesPerChannel / 4; ++group)
            for (int c = 0; c < 2; ++c)
                for (int byte = 0; byte < 4; ++byte) {
                    // For group 1, channel 1, byte 2 the index is (2 + 1) * 4 + 2 = 14.
                    const std::uint8_t value = codes[(group * 2 + c) * 4 + byte];
                    // The low nibble is the earlier sample, and each code builds on the state the
                    // previous one left, so these two lines cannot be swapped.
                    channelSamples[c].push_back(ima::expandCode(states[c], value & 0x0Fu));
                    channelSamples[c].push_back(ima::expandCode(states[c], value >> 4));
                }
        for (std::size_t i = 0; i < channelSamples[0].size(); ++i) {
            samples.push_back(channelSamples[0][i]);
            samples.push_back(channelSamples[1][i]);
        }
    }
    // The last block is padded to full size, so the fact chunk's count trims the surplus; -1 means
    // there was no such chunk.
    if (frameCount >= 0 && static_cast<std::size_t>(frameCount) * 2 < samples.size())
        samples.resize(static_cast<std::size_t>(frameCount) * 2);
    return samples;
}

// A 16-bit PCM WAV file of interleaved stereo samples.
inline std::vector<std::uint8_t> pcmWav(const std::vector<std::int16_t>& samples, int sampleRate) {
    std::vector<std::uint8_t> file;
    auto put = [&](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            file.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    const auto dataLength = static_cast<std::uint32_t>(samples.size() * 2);
    file.insert(file.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out its own first 8 bytes: 4 for WAVE, 24 for the fmt chunk and 8 for
    // the data header make 36.
    put(36 + dataLength, 4);
    file.insert(file.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put(16, 4);
    put(1, 2);
    put(2, 2);
    put(static_cast<std::uint32_t>(sampleRate), 4);
    put(static_cast<std::uint32_t>(sampleRate) * 4, 4);
    put(4, 2);
    put(16, 2);
    file.insert(file.end(), {'d', 'a', 't', 'a'});
    put(dataLength, 4);
    // Going through uint16_t keeps the two's complement bits: -2 becomes 0xFFFE and is stored as
    // FE FF.
    for (std::int16_t sample : samples)
        put(static_cast<std::uint16_t>(sample), 2);
    return file;
}

} // namespace veltrane::bench
