// Conversions to the 16-bit and 8-bit samples that sources deliver.
//
// Every conversion to 16 bits is one rule: scale to the 16-bit range, round
// half up, clip. A float sample x becomes x * 32768; a wider integer sample
// keeps its top 16 bits, rounded. So a 24-bit sample and the float of the
// same value give the same result, and nothing is ever normalised to a peak.
#pragma once

#include <cstddef>
#include <cstdint>

namespace audiere_module {

inline std::int16_t floatToSample16(float value) {
    double scaled = static_cast<double>(value) * 32768.0 + 0.5;
    if (!(scaled == scaled)) {
        scaled = 0.5; // NaN is silence
    }
    if (scaled < -32768.0) {
        scaled = -32768.0;
    } else if (scaled > 32767.0) {
        scaled = 32767.0;
    }
    // Truncating a non-negative value is floor(), and cheaper than calling it.
    return static_cast<std::int16_t>(static_cast<std::int32_t>(scaled + 32768.0) - 32768);
}

// value holds the sample in its top bits, as libsndfile's int reads give it.
inline std::int16_t int32ToSample16(std::int32_t value) {
    const std::int64_t rounded = (static_cast<std::int64_t>(value) + 0x8000) >> 16;
    return static_cast<std::int16_t>(rounded > 32767 ? 32767 : rounded);
}

// An 8-bit sample that libsndfile delivered in the top byte of a 16-bit one,
// as the unsigned byte that 8-bit PCM stores.
inline std::uint8_t sample16ToUnsigned8(std::int16_t value) {
    return static_cast<std::uint8_t>((value >> 8) + 128);
}

inline void convertFloatSamples(const float* source, std::int16_t* destination,
                                std::size_t sampleCount) {
    for (std::size_t i = 0; i < sampleCount; ++i) {
        destination[i] = floatToSample16(source[i]);
    }
}

inline void convertInt32Samples(const std::int32_t* source, std::int16_t* destination,
                                std::size_t sampleCount) {
    for (std::size_t i = 0; i < sampleCount; ++i) {
        destination[i] = int32ToSample16(source[i]);
    }
}

inline void convertToUnsigned8Samples(const std::int16_t* source, std::uint8_t* destination,
                                      std::size_t sampleCount) {
    for (std::size_t i = 0; i < sampleCount; ++i) {
        destination[i] = sample16ToUnsigned8(source[i]);
    }
}

} // namespace audiere_module
