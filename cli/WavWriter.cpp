/*
 * Writes samples as a PCM WAV file in three steps: the constructor puts down a header that claims
 * no data, write gathers bytes in a buffer that goes to the file whenever it is full, and finish
 * writes the rest and then the header again with the real sizes. finish leaves the file position
 * just behind the header, so it must be the last call.
 */
#include "cli/WavWriter.h"
#include "text/ShownText.h"

#include <array>
#include <cstring>

namespace veltrane::cli {

namespace {

constexpr int HeaderByteLength = 44;
// 1,048,576 bytes, or 524,288 samples; being even, it never splits a sample between two writes.
constexpr std::size_t BufferByteLength = 1 << 20;

// Shifts give the little-endian order RIFF needs on any host. Bits above the low 16 are dropped,
// which put32 relies on: 0x12345678 becomes 78 56 34 12.
void put16(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

void put32(std::uint8_t* at, std::uint32_t value) {
    put16(at, value);
    put16(at + 2, value >> 16);
}

std::array<std::uint8_t, HeaderByteLength> wavHeader(std::int32_t sampleRate, int channelCount,
                                                     std::uint32_t dataByteLength) {
    std::array<std::uint8_t, HeaderByteLength> header{};
    const std::uint32_t frameByteLength = 2u * static_cast<std::uint32_t>(channelCount);
    std::memcpy(header.data(), "RIFF", 4);
    // The RIFF size leaves out its own tag and size field, 8 of the 44 header bytes: 8 bytes of
    // data give 44 here, in a file of 52.
    put32(header.data() + 4, 36 + dataByteLength);
    std::memcpy(header.data() + 8, "WAVEfmt ", 8);
    put32(header.data() + 16, 16);
    put16(header.data() + 20, 1); // PCM
    put16(header.data() + 22, static_cast<std::uint32_t>(channelCount));
    put32(header.data() + 24, static_cast<std::uint32_t>(sampleRate));
    // Bytes per second: 44100 Hz in stereo has frames of 4 bytes, which gives 176400.
    put32(header.data() + 28, static_cast<std::uint32_t>(sampleRate) * frameByteLength);
    put16(header.data() + 32, frameByteLength);
    put16(header.data() + 34, 16);
    std::memcpy(header.data() + 36, "data", 4);
    put32(header.data() + 40, dataByteLength);
    return header;
}

} // namespace

WavWriter::WavWriter(platform::WritableFile& file, const std::string& path, std::int32_t sampleRate,
                     int channelCount)
    : file_(file), path_(path), sampleRate_(sampleRate), channelCount_(channelCount) {
    const auto header = wavHeader(sampleRate, channelCount, 0);
    if (file_.write(header.data(), header.size()) != header.size()) {
        fail(file_.lastError());
    }
    buffer_.reserve(BufferByteLength);
}

void WavWriter::fail(std::error_code error) {
    throw WavWriteError("cannot write " + quotedName(path_) + ": " + platform::errorText(error));
}

void WavWriter::writeBuffered() {
    if (file_.write(buffer_.data(), buffer_.size()) != buffer_.size()) {
        fail(file_.lastError());
    }
    buffer_.clear();
}

void WavWriter::write(std::span<const std::int16_t> samples) {
    const auto byteLength = static_cast<std::int64_t>(samples.size()) * 2;
    // Checked before anything is buffered, so a refused call adds no samples. It also keeps the
    // 32-bit cast in finish and the 36 added in wavHeader from overflowing.
    if (dataByteLength_ + byteLength > MaxDataByteLength) {
        throw WavWriteError(quotedName(path_) + " would pass the 4 GiB size limit of WAV files");
    }
    for (const std::int16_t sample : samples) {
        const auto value = static_cast<std::uint16_t>(sample);
        buffer_.push_back(static_cast<std::uint8_t>(value));
        buffer_.push_back(static_cast<std::uint8_t>(value >> 8));
        // The buffer is emptied as it reaches the reserved size, so push_back does not have to
        // reallocate.
        if (buffer_.size() >= BufferByteLength) {
            writeBuffered();
        }
    }
    dataByteLength_ += byteLength;
}

void WavWriter::finish() {
    writeBuffered();
    const auto header =
        wavHeader(sampleRate_, channelCount_, static_cast<std::uint32_t>(dataByteLength_));
    // The new header has the same length as the first, so it replaces it exactly and leaves the
    // samples alone.
    if (file_.seekTo(0) || file_.write(header.data(), header.size()) != header.size()) {
        fail(file_.lastError());
    }
    if (const std::error_code error = file_.flush()) {
        fail(error);
    }
}

} // namespace veltrane::cli
