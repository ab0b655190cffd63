// Brings 16-bit audio of one format to another: the channel count (a mono
// channel duplicated, two channels averaged) and the sample rate (libsoxr,
// high quality, streamed), for the part of a stream that changes its format
// midway.
#pragma once

#include "modules/audiere/src/Decoder.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct soxr;

namespace audiere_module {

class StreamConverter {
public:
    // Null when the resampler cannot be set up. from and to: 16-bit, 1 or 2
    // channels.
    static std::unique_ptr<StreamConverter> create(const StreamFormat& from,
                                                   const StreamFormat& to);
    ~StreamConverter();
    StreamConverter(const StreamConverter&) = delete;
    StreamConverter& operator=(const StreamConverter&) = delete;

    // Appends to output what frameCount frames of samples (in from's
    // format) become; the resampler may keep some back until flush().
    // False when the resampler fails or memory runs out.
    bool convert(const std::int16_t* samples, std::size_t frameCount,
                 std::vector<std::int16_t>& output);
    // Appends what the resampler still holds: the input has ended.
    bool flush(std::vector<std::int16_t>& output);

private:
    struct PrivateTag {};

public:
    StreamConverter(PrivateTag, const StreamFormat& from, const StreamFormat& to);

private:
    // Runs input (to's channel count; null: the end) through the resampler.
    bool resample(const std::int16_t* input, std::size_t frameCount,
                  std::vector<std::int16_t>& output);

    StreamFormat from_;
    StreamFormat to_;
    soxr* resampler_ = nullptr; // none when only the channels change
    std::vector<std::int16_t> mixed_;
    std::vector<std::int16_t> resampled_;
};

} // namespace audiere_module
