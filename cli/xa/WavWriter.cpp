/*
 * Streams 16-bit samples to disk behind a 44-byte header. The constructor writes the header with a
 * data length of zero to hold its place, write() appends samples and adds up their bytes, and
 * finish() goes back to rewrite the header with the total. finish() must come last, as it gives up
 * the file handle that write() uses.
 */
#include "WavWriter.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

namespace veltrane::xa {

namespace {

constexpr int HeaderByteLength = 44;

// Stores the low 16 bits, low byte first whatever the host's byte order, and drops the higher
// bits, which put32 relies on: 0x12345678 through put32 becomes 78 56 34 12.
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
    // The RIFF size leaves out the first 8 bytes of the file: 44 - 8 = 36, so 1000 data bytes give
    // 1036. MaxDataByteLength keeps this sum within 32 bits.
    put32(header.data() + 4, 36 + dataByteLength);
    std::memcpy(header.data() + 8, "WAVEfmt ", 8);
    put32(header.data() + 16, 16);
    put16(header.data() + 20, 1); // PCM
    put16(header.data() + 22, static_cast<std::uint32_t>(channelCount));
    put32(header.data() + 24, static_cast<std::uint32_t>(sampleRate));
    put32(header.data() + 28, static_cast<std::uint32_t>(sampleRate) * frameByteLength);
    put16(header.data() + 32, frameByteLength);
    put16(header.data() + 34, 16);
    std::memcpy(header.data() + 36, "data", 4);
    put32(header.data() + 40, dataByteLength);
    return header;
}

} // namespace

WavWriter::WavWriter(const std::string& path, std::int32_t sampleRate, int channelCount)
    : path_(path), sampleRate_(sampleRate), channelCount_(channelCount) {
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) {
        throw WavWriteError("cannot create \"" + path + "\": " + std::strerror(errno));
    }
    const auto header = wavHeader(sampleRate, channelCount, 0);
    if (std::fwrite(header.data(), 1, header.size(), file_) != header.size()) {
        fail("write");
    }
}

WavWriter::~WavWriter() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

void WavWriter::fail(const std::string& what) {
    // Building the message may change errno, so it is read first.
    const int error = errno;
    throw WavWriteError("cannot " + what + " \"" + path_ +
                        "\": " + (error != 0 ? std::strerror(error) : "unknown error"));
}

void WavWriter::write(std::span<const std::int16_t> samples) {
    const auto byteLength = static_cast<std::int64_t>(samples.size()) * 2;
    // Tested before any byte goes out, so a refused call leaves the file and the count as they
    // were.
    if (dataByteLength_ + byteLength > MaxDataByteLength) {
        throw WavWriteError("\"" + path_ + "\" would pass the 4 GiB size limit of WAV files");
    }
    std::vector<std::uint8_t> bytes(samples.size() * 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        put16(bytes.data() + 2 * i, static_cast<std::uint16_t>(samples[i]));
    }
    // Cleared so that fail() cannot report an older error when fwrite falls short without setting
    // errno.
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
        fail("write");
    }
    dataByteLength_ += byteLength;
}

void WavWriter::finish() {
    errno = 0;
    const auto header =
        wavHeader(sampleRate_, channelCount_, static_cast<std::uint32_t>(dataByteLength_));
    if (std::fseek(file_, 0, SEEK_SET) != 0 ||
        std::fwrite(header.data(), 1, header.size(), file_) != header.size() ||
        std::fflush(file_) != 0) {
        fail("write");
    }
    // fclose ends the stream even when it fails, so file_ is cleared first; otherwise the
    // destructor would close it a second time.
    std::FILE* file = file_;
    file_ = nullptr;
    if (std::fclose(file) != 0) {
        fail("close");
    }
}

} // namespace veltrane::xa
