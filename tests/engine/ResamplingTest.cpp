// The track resampler: streamed in pieces through the track's own buffer,
// it must give what resampling the whole track in one call gives, with the
// same length, the same bytes on every run, and a clean failure when the
// longer buffer cannot be had.
#include "engine/Resampling.h"

#include <gtest/gtest.h>

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace veltrane;

namespace {

// A chirp with a step in it: any piece written to the wrong place, or
// overwritten before it was read, shows as a large difference.
TBuffer signalBuffer(std::size_t frameCount, int channelCount, int rate) {
    TBuffer buffer(frameCount * 2 * static_cast<std::size_t>(channelCount));
    for (std::size_t frame = 0; frame < frameCount; ++frame) {
        const double time = static_cast<double>(frame) / rate;
        for (int channel = 0; channel < channelCount; ++channel) {
            double value =
                12000.0 * std::sin(2 * M_PI * (200.0 + 900.0 * time) * time + channel * 0.7);
            value += frame % 40000 < 20000 ? 3000.0 : -3000.0;
            const auto sample = static_cast<std::int16_t>(std::lround(value));
            std::memcpy(buffer.data() + (frame * channelCount + channel) * 2, &sample, 2);
        }
    }
    return buffer;
}

// The whole track in one call, in double precision, rounded to 16 bits.
std::vector<std::int16_t> resampledAtOnce(const TBuffer& input, int channelCount, int inputRate,
                                          int outputRate, std::size_t outputFrameCount) {
    std::vector<double> values(outputFrameCount * channelCount);
    const soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_FLOAT64_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
    std::size_t done = 0;
    const soxr_error_t error =
        soxr_oneshot(inputRate, outputRate, static_cast<unsigned>(channelCount), input.data(),
                     input.size() / (2 * channelCount), nullptr, values.data(), outputFrameCount,
                     &done, &io, &quality, nullptr);
    EXPECT_EQ(error, nullptr);
    std::vector<std::int16_t> output(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        output[i] = static_cast<std::int16_t>(
            std::lround(std::clamp(values[i] * 32768.0, -32768.0, 32767.0)));
    }
    return output;
}

std::vector<std::int16_t> samplesOf(const TBuffer& buffer) {
    std::vector<std::int16_t> samples(buffer.size() / 2);
    std::memcpy(samples.data(), buffer.data(), samples.size() * 2);
    return samples;
}

struct RateCase {
    int inputRate;
    int outputRate;
    int channelCount;
};

class StreamedResampling : public ::testing::TestWithParam<RateCase> {};

TEST_P(StreamedResampling, GivesWhatOneCallGivesWithTheSameLengthAndBytes) {
    const auto [inputRate, outputRate, channelCount] = GetParam();
    // Several of the resampler's pieces, and not a whole number of them.
    const std::size_t frameCount = 300001;
    const TBuffer input = signalBuffer(frameCount, channelCount, inputRate);
    const auto outputFrameCount = static_cast<std::size_t>(
        ResampledFrameCount(static_cast<std::int64_t>(frameCount), inputRate, outputRate));

    TBuffer first = input;
    ASSERT_EQ(ResampleTrackBuffer(first, channelCount, inputRate, outputRate),
              ResampleResult::Done);
    ASSERT_EQ(first.size(), outputFrameCount * 2 * channelCount);
    const std::vector<std::int16_t> streamed = samplesOf(first);
    const std::vector<std::int16_t> atOnce =
        resampledAtOnce(input, channelCount, inputRate, outputRate, outputFrameCount);
    int largestDifference = 0;
    for (std::size_t i = 0; i < streamed.size(); ++i) {
        largestDifference = std::max(largestDifference, std::abs(streamed[i] - atOnce[i]));
    }
    EXPECT_LE(largestDifference, 1);

    TBuffer second = input;
    ASSERT_EQ(ResampleTrackBuffer(second, channelCount, inputRate, outputRate),
              ResampleResult::Done);
    EXPECT_EQ(second, first) << "the same input gives the same bytes";
}

INSTANTIATE_TEST_SUITE_P(Rates, StreamedResampling,
                         ::testing::Values(RateCase{44100, 44902, 2}, RateCase{48000, 48984, 2},
                                           RateCase{22050, 20410, 2}, RateCase{11025, 44100, 2},
                                           RateCase{48000, 8000, 1}));

TEST(Resampling, ATrackOfNoFramesOrBadRates) {
    TBuffer empty;
    EXPECT_EQ(ResampleTrackBuffer(empty, 2, 44100, 48000), ResampleResult::Done);
    EXPECT_TRUE(empty.empty());
    TBuffer some = signalBuffer(100, 2, 44100);
    EXPECT_EQ(ResampleTrackBuffer(some, 2, 0, 48000), ResampleResult::Failed);
    EXPECT_EQ(ResampleTrackBuffer(some, 2, 44100, -1), ResampleResult::Failed);
}

TEST(Resampling, ALongerTrackGrowsInTheRoomReservedForIt) {
    TBuffer buffer = signalBuffer(100000, 2, 44100);
    const std::size_t capacity = ResamplingCapacity(100000, 44100, 48000);
    buffer.reserve(capacity);
    const std::uint8_t* const where = buffer.data();
    ASSERT_EQ(ResampleTrackBuffer(buffer, 2, 44100, 48000), ResampleResult::Done);
    EXPECT_EQ(buffer.size(), capacity);
    EXPECT_EQ(buffer.data(), where) << "the buffer did not move";
}

} // namespace
