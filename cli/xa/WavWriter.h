// A 16-bit PCM WAV file written front to back; the header's sizes are filled
// in when the data are complete.
#pragma once

#include "TrackExtraction.h"

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace veltrane::xa {

class WavWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class WavWriter : public PcmSink {
public:
    // RIFF counts in 32 bits: the data chunk cannot pass this length.
    static constexpr std::int64_t MaxDataByteLength = 0xFFFFFFFFLL - 36;

    // Creates or truncates the file at path. Throws WavWriteError naming the
    // path and the reason.
    WavWriter(const std::string& path, std::int32_t sampleRate, int channelCount);
    ~WavWriter() override;
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    void write(std::span<const std::int16_t> samples) override;
    // Fills in the sizes and closes the file; throws WavWriteError when any
    // write, the flush or the close failed.
    void finish();

private:
    void fail(const std::string& what);

    std::string path_;
    std::FILE* file_ = nullptr;
    std::int32_t sampleRate_;
    int channelCount_;
    std::int64_t dataByteLength_ = 0;
};

} // namespace veltrane::xa
