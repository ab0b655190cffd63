// A small reader of XA files for the tests, and a recorder of log lines.
#pragma once

#include "engine/Log.h"
#include "tests/support/TestSupport.h"
#include "xa/XAInspection.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace veltrane::test {

// The whole file as bytes, its header, and each track's bytes as the header
// places them. A track reaching past the file's end is an error.
struct XAFile {
    std::vector<std::uint8_t> bytes;
    TXAHeader header;

    std::vector<std::uint8_t> trackBytes(std::int64_t offset, std::int64_t byteLength) const {
        if (offset < 0 || byteLength < 0 ||
            offset + byteLength > static_cast<std::int64_t>(bytes.size())) {
            if (byteLength == 0) {
                return {};
            }
            throw std::runtime_error("XA track lies beyond the end of the file");
        }
        return {bytes.begin() + offset, bytes.begin() + offset + byteLength};
    }
    std::vector<std::uint8_t> track0() const {
        return trackBytes(header.Track0Offset, header.Track0Size);
    }
    std::vector<std::uint8_t> track1() const {
        return trackBytes(header.Track1Offset, header.Track1Size);
    }
    // Bytes [from, to) of the file: the content of a gap.
    std::vector<std::uint8_t> range(std::int64_t from, std::int64_t to) const {
        return trackBytes(from, to - from);
    }
};

inline XAFile readXAFile(const std::string& path) {
    XAFile file;
    file.bytes = readFileBytes(path);
    const xa::XAInspection inspection = xa::inspectXA(xa::MemoryByteSource(file.bytes));
    if (!inspection.header) {
        throw std::runtime_error("XA file shorter than its header: " + path);
    }
    file.header = *inspection.header;
    return file;
}

// Collects every log line of the current thread while it lives.
class LogRecorder {
public:
    LogRecorder() : sink_([this](const std::string& text) { lines.push_back(text); }) {}
    std::vector<std::string> lines;

private:
    ScopedLogSink sink_;
};

// Interleaved 16-bit little-endian samples as bytes, as a PCM track holds them.
inline std::vector<std::uint8_t> pcmBytes(const std::vector<std::int16_t>& samples) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(samples.size() * 2);
    for (std::int16_t sample : samples) {
        const auto bits = static_cast<std::uint16_t>(sample);
        bytes.push_back(static_cast<std::uint8_t>(bits));
        bytes.push_back(static_cast<std::uint8_t>(bits >> 8));
    }
    return bytes;
}

inline std::vector<std::int16_t> pcmSamples(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::int16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<std::int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    }
    return samples;
}

} // namespace veltrane::test
