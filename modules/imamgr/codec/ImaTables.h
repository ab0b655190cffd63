// The IMA ADPCM tables and the one-code expansion that every decoder of our
// files performs. Encoders model this expansion exactly, so that the error
// they minimise is the error the player produces.
#pragma once

#include <array>
#include <cstdint>

namespace veltrane::ima {

inline constexpr int kStepIndexCount = 89;
inline constexpr int kMaxStepIndex = kStepIndexCount - 1;

inline constexpr std::array<std::int32_t, kStepIndexCount> kStepTable = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

static_assert(kStepTable.front() == 7 && kStepTable.back() == 32767);

// Index change for each code; the sign bit (8) does not matter.
inline constexpr std::array<std::int32_t, 16> kIndexTable = {-1, -1, -1, -1, 2, 4, 6, 8,
                                                             -1, -1, -1, -1, 2, 4, 6, 8};

// The size of the change that a code's three magnitude bits stand for at a
// step, in the decoder's shifts and adds (not step * (2m + 1) / 8, which
// rounds differently).
constexpr std::int32_t expandMagnitude(std::int32_t step, unsigned magnitude) {
    std::int32_t difference = step >> 3;
    if (magnitude & 1u)
        difference += step >> 2;
    if (magnitude & 2u)
        difference += step >> 1;
    if (magnitude & 4u)
        difference += step;
    return difference;
}

constexpr std::int32_t clampSample(std::int32_t value) {
    return value < -32768 ? -32768 : (value > 32767 ? 32767 : value);
}

constexpr std::int32_t clampStepIndex(std::int32_t index) {
    return index < 0 ? 0 : (index > kMaxStepIndex ? kMaxStepIndex : index);
}

// One channel's decoder state between two codes.
struct ChannelState {
    std::int32_t predictor = 0; // the last output sample
    std::int32_t stepIndex = 0; // 0..88
};

// Applies one 4-bit code and returns the output sample.
constexpr std::int16_t expandCode(ChannelState& state, unsigned code) {
    const std::int32_t difference = expandMagnitude(kStepTable[state.stepIndex], code & 7u);
    state.predictor =
        clampSample((code & 8u) ? state.predictor - difference : state.predictor + difference);
    state.stepIndex = clampStepIndex(state.stepIndex + kIndexTable[code & 15u]);
    return static_cast<std::int16_t>(state.predictor);
}

} // namespace veltrane::ima
