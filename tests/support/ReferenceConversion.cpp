/*
 * Builds a WAVE file in memory, header first and then generated samples, and writes it to disk in
 * one call. A separate hash reduces a byte vector to one number for comparison with a stored
 * fingerprint. Changing a period, amplitude, seed or the loop order changes the samples, so the
 * expected values in the header would no longer apply.
 */
#include "tests/support/ReferenceConversion.h"

#include "tests/support/TestSupport.h"

#include <stdexcept>

namespace veltrane::test {

namespace {

constexpr int SampleRate = 44100;
constexpr std::uint32_t FrameCount = 33075; // 0.75 s

// Lowest byte first whatever the host's byte order: 44100 (0xAC44) in 4 bytes gives 44 AC 00 00.
void appendLE(std::vector<std::uint8_t>& bytes, std::uint32_t value, int byteCount) {
    for (int index = 0; index < byteCount; ++index) {
        bytes.push_back(static_cast<std::uint8_t>((value >> (8 * index)) & 0xFF));
    }
}

// The array size admits only four-character tags; the terminating zero is not written.
void appendText(std::vector<std::uint8_t>& bytes, const char (&text)[5]) {
    for (int index = 0; index < 4; ++index) {
        bytes.push_back(static_cast<std::uint8_t>(text[index]));
    }
}

// A triangle wave of the given period in frames, -amplitude..amplitude.
int triangle(std::uint32_t frame, std::uint32_t period, int amplitude) {
    const std::uint32_t phase = frame % period;
    const std::int64_t half = period / 2;
    const std::int64_t rising = phase < half ? phase : period - phase; // 0..half
    // With period 200 and amplitude 9000, frame 0 gives -9000, frame 50 gives 0 and frame 100
    // gives 9000.
    return static_cast<int>((rising * 4 * amplitude) / period) - amplitude;
}

} // namespace

void writeReferenceTrack(const std::string& path, int track) {
    if (track != 0 && track != 1) {
        throw std::invalid_argument("reference track 0 or 1");
    }
    const std::uint32_t dataLength = FrameCount * 4;
    std::vector<std::uint8_t> bytes;
    appendText(bytes, "RIFF");
    // 36 counts the header bytes after this field: 4 + 24 + 8.
    appendLE(bytes, 36 + dataLength, 4);
    appendText(bytes, "WAVE");
    appendText(bytes, "fmt ");
    appendLE(bytes, 16, 4);
    appendLE(bytes, 1, 2); // PCM
    appendLE(bytes, 2, 2);
    appendLE(bytes, SampleRate, 4);
    appendLE(bytes, SampleRate * 4, 4);
    appendLE(bytes, 4, 2);
    appendLE(bytes, 16, 2);
    appendText(bytes, "data");
    appendLE(bytes, dataLength, 4);

    // Two voices per channel and a little noise from a fixed generator.
    std::uint32_t noise = track == 0 ? 0x12345678u : 0x9E3779B9u;
    const std::uint32_t periods[2][4] = {{200, 67, 159, 53}, {301, 100, 239, 80}};
    for (std::uint32_t frame = 0; frame < FrameCount; ++frame) {
        for (int channel = 0; channel < 2; ++channel) {
            // One generator runs through both channels, so left and right get different noise,
            // each -128..127.
            noise = noise * 1664525u + 1013904223u;
            const int sample = triangle(frame, periods[track][channel * 2], 9000) +
                               triangle(frame, periods[track][channel * 2 + 1], 3000) +
                               static_cast<int>(noise >> 24) - 128;
            appendLE(bytes, static_cast<std::uint32_t>(static_cast<std::uint16_t>(sample)), 2);
        }
    }
    writeFileBytes(path, bytes);
}

// Multiplication wraps modulo 2^64; empty input returns the starting value.
std::uint64_t fingerprintOf(const std::vector<std::uint8_t>& bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const std::uint8_t byte : bytes) {
        hash ^= byte;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

} // namespace veltrane::test
