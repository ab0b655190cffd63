// Two short tracks made with integer arithmetic only, so that every platform
// writes the same input bytes, and the fingerprint of the XA file that a
// compressed Driver Parallel Lines conversion of them gives. Every front end
// on every platform (the CLI on Linux, the Win32 window under Wine) must write
// exactly that file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace veltrane::test {

// Writes reference track 0 or 1 as a 16-bit stereo WAVE file at 44100 Hz
// (not on the compressor's block grid, so the conversion also fits the rate).
void writeReferenceTrack(const std::string& path, int track);

// FNV-1a, 64 bits: a fingerprint that needs no library on either platform.
std::uint64_t fingerprintOf(const std::vector<std::uint8_t>& bytes);

// The XA file of the two reference tracks, compressed, for Driver Parallel Lines
// (each track's last block padded with silence).
inline constexpr std::size_t ReferenceXASize = 71680;
inline constexpr std::uint64_t ReferenceXAFingerprint = 0xb1f82c5e14cc2e37ull;

// The conversion's log, line by line: a text with "\r\n" shows as two lines.
inline const std::vector<std::string> ReferenceRunLog = {
    "Track #0: 2 channel(s), 44100 Hz, 16 bits per sample",
    "Track #1: 2 channel(s), 44100 Hz, 16 bits per sample",
    "Track #0: Loading samples",
    "Track #1: Loading samples",
    "Warning: Adjusting sample rate to 44902 Hz (1.82 % distortion).",
    " Use a multiple of 4082 Hz to avoid this.",
    "Track #0: Compressing",
    "Track #1: Compressing",
    "Track #0: Writing",
    "Track #1: Writing",
    "XA: Convertion done!",
};

} // namespace veltrane::test
