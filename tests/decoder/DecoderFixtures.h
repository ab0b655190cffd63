// Audio files for the decoder tests, made at test time: libsndfile writes
// them, and these helpers tag, wrap, cut or strip them as real-world files
// come.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace veltrane::test {

void prependBytes(const std::string& path, const std::vector<std::uint8_t>& prefix);
// Keeps only the first byteLength bytes of the file.
void truncateFile(const std::string& path, std::size_t byteLength);
// Keeps the given fraction of the file's bytes.
void truncateFileTo(const std::string& path, double fraction);

// Removes the first frame of an MP3 file that starts with a LAME/Xing
// ("Xing" or "Info") frame: without it the decoder knows neither the exact
// length nor the encoder's delay and padding.
void removeXingFrame(const std::string& path);

// Where each frame of an MPEG Layer III file starts (MPEG-1, 2 or 2.5),
// walking from its first byte by the lengths the headers state.
std::vector<std::size_t> mpegFrameOffsets(const std::vector<std::uint8_t>& bytes);

// Writes the MP3 data of mp3Path as the data chunk of a WAVE file with
// format tag 0x55 (MPEG Layer 3), as some Windows tools store MP3.
void wrapMp3InWave(const std::string& mp3Path, const std::string& wavePath, int channelCount,
                   int sampleRate);

// Writes interleaved samples through libsndfile in any of its formats
// (SF_FORMAT_* container | subtype): doubles as libsndfile scales them, or
// 32-bit integers whose top bits libsndfile keeps.
void writeSndfileDoubles(const std::string& path, int sndfileFormat, int channelCount,
                         int sampleRate, const std::vector<double>& samples);
void writeSndfileInts(const std::string& path, int sndfileFormat, int channelCount, int sampleRate,
                      const std::vector<std::int32_t>& samples);

// The payload of the data chunk of a RIFF WAVE file's bytes; empty if none.
std::vector<std::uint8_t> waveDataChunk(const std::vector<std::uint8_t>& fileBytes);

} // namespace veltrane::test
