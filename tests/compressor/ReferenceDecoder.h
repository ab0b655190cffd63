// A decoder written straight from the description of our compressed blocks,
// sharing no code with the module, so that the module's decoder and encoder
// are checked against the format itself and not against themselves.
//
// Block of B bytes, C channels: per channel a 4-byte header (first sample,
// signed 16-bit little-endian; step index; zero byte), then per channel
// (B - 4C) / C bytes of codes, low nibble first. Per code: difference =
// step>>3, + step>>2 if bit 0, + step>>1 if bit 1, + step if bit 2, negated if
// bit 3; the sample is clamped to 16 bits, the index moved by the index table
// and clamped to 0..88.
#pragma once

#include <cstdint>
#include <vector>

namespace veltrane::test {

inline std::vector<std::int16_t> referenceDecode(const std::vector<std::uint8_t>& bytes,
                                                 int blockSize, int channels) {
    static const int steps[89] = {
        7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
        25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
        88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
        307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
        1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
        3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
        12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
    static const int indexMoves[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

    const int codeBytes = (blockSize - 4 * channels) / channels;
    const int frames = 1 + 2 * codeBytes;
    std::vector<std::int16_t> out;
    for (std::size_t start = 0; start + blockSize <= bytes.size(); start += blockSize) {
        const std::uint8_t* block = bytes.data() + start;
        std::vector<std::int16_t> blockSamples(static_cast<std::size_t>(frames * channels));
        for (int c = 0; c < channels; ++c) {
            const std::uint8_t* header = block + 4 * c;
            int sample = static_cast<std::int16_t>(header[0] | (header[1] << 8));
            int index = header[2];
            blockSamples[c] = static_cast<std::int16_t>(sample);
            for (int n = 1; n < frames; ++n) {
                const std::uint8_t byte = block[4 * channels + codeBytes * c + (n - 1) / 2];
                const int code = (n - 1) % 2 == 0 ? (byte & 15) : (byte >> 4);
                const int step = steps[index];
                int difference = step >> 3;
                if (code & 1)
                    difference += step >> 2;
                if (code & 2)
                    difference += step >> 1;
                if (code & 4)
                    difference += step;
                if (code & 8)
                    difference = -difference;
                sample += difference;
                sample = sample > 32767 ? 32767 : (sample < -32768 ? -32768 : sample);
                index += indexMoves[code & 7];
                index = index < 0 ? 0 : (index > 88 ? 88 : index);
                blockSamples[static_cast<std::size_t>(n * channels + c)] =
                    static_cast<std::int16_t>(sample);
            }
        }
        out.insert(out.end(), blockSamples.begin(), blockSamples.end());
    }
    return out;
}

} // namespace veltrane::test
