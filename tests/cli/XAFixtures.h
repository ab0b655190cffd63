// XA files built byte by byte for the readers' tests, and WAV files read back.
#pragma once

#include "format/XAHeader.h"

#include <cstdint>
#include <string>
#include <vector>

namespace veltrane::test {

// The header the writer gives uncompressed tracks of these byte lengths.
TXAHeader pcmHeader(TGame game, std::int32_t sampleRate, std::int32_t track0Size,
                    std::int32_t track1Size = -1);

// The 40 header bytes, then each track's bytes at the header's offset (when
// that offset lies behind the header); the file ends with the last byte placed.
std::vector<std::uint8_t> xaFileBytes(const TXAHeader& header,
                                      const std::vector<std::uint8_t>& track0,
                                      const std::vector<std::uint8_t>& track1 = {});

// Interleaved 16-bit samples as little-endian bytes.
std::vector<std::uint8_t> pcmBytes(const std::vector<std::int16_t>& samples);

struct WavContent {
    int channels = 0;
    int sampleRate = 0;
    std::vector<std::int16_t> samples; // interleaved
};

// Reads a 16-bit WAV file through libsndfile; throws when it cannot.
WavContent readWav(const std::string& path);

} // namespace veltrane::test
