// A 16-bit PCM WAV file written front to back; the header's sizes are filled
// in when the data are complete.
#pragma once

#include "xa/TrackExtraction.h"

#include "platform/File.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace veltrane::cli {

class WavWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class WavWriter : public xa::PcmSink {
public:
    // RIFF counts in 32 bits: the data chunk cannot pass this length.
    static constexpr std::int64_t MaxDataByteLength = 0xFFFFFFFFLL - 36;

    // Writes through file, an empty file open for writing; path names it in
    // messages. Throws WavWriteError naming the path and the reason.
    WavWriter(platform::WritableFile& file, const std::string& path, std::int32_t sampleRate,
              int channelCount);
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    void write(std::span<const std::int16_t> samples) override;
    // Fills in the sizes and flushes the file to the disk (the file stays
    // open); throws WavWriteError when any write or the flush failed.
    void finish();

private:
    void writeBuffered();
    [[noreturn]] void fail(std::error_code error);

    platform::WritableFile& file_;
    std::string path_;
    std::vector<std::uint8_t> buffer_; // samples on their way to the file
    std::int32_t sampleRate_;
    int channelCount_;
    std::int64_t dataByteLength_ = 0;
};

} // namespace veltrane::cli
