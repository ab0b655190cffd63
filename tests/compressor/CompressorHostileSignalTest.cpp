// Signals that push an encoder's search to its edges (the rails, sudden
// steps, silence after full scale), through the real module: in every
// channel of every block the module's error must be no larger than that of
// the textbook encoder whose step index runs on from block to block, and the
// module's blocks must decode alike in the module and the reference decoder.
// The same signals also take every build of the encoder's vector kernels to
// its edges (narrow and wide rows, the rails, both ends of the step table):
// every build the processor runs must give the same blocks.
#include "tests/compressor/CompressorModule.h"
#include "tests/compressor/ReferenceDecoder.h"

#include "modules/imamgr/codec/BlockLayout.h"
#include "modules/imamgr/codec/GreedyBlockEncoder.h"
#include "modules/imamgr/codec/Kernels.h"
#include "modules/imamgr/codec/SearchBlockEncoder.h"
#include "modules/imamgr/codec/TrackCodec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <numeric>
#include <ostream>
#include <string>

using namespace veltrane;
using veltrane::test::CompressorModule;
using veltrane::test::CompressorModuleSuite;

namespace {

constexpr int kRate = 44100;
constexpr int kBlockSize = 2048;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// A sample value for (frame, channel), clamped to 16 bits by render().
using Generator = std::function<double(int frame, int channel)>;

std::vector<std::int16_t> render(int frameCount, const Generator& generator) {
    std::vector<std::int16_t> samples(static_cast<std::size_t>(frameCount) * 2);
    for (int frame = 0; frame < frameCount; ++frame)
        for (int channel = 0; channel < 2; ++channel)
            samples[static_cast<std::size_t>(frame) * 2 + channel] = static_cast<std::int16_t>(
                std::clamp(std::lround(generator(frame, channel)), -32768l, 32767l));
    return samples;
}

// Squared error of each channel of each block, over the track's own frames.
std::vector<double> blockChannelErrors(const std::vector<std::int16_t>& original,
                                       const std::vector<std::int16_t>& decoded,
                                       int framesPerBlock) {
    const std::size_t frameCount = original.size() / 2;
    std::vector<double> errors;
    for (std::size_t first = 0; first < frameCount; first += framesPerBlock)
        for (int channel = 0; channel < 2; ++channel) {
            double sum = 0.0;
            for (std::size_t frame = first; frame < std::min(frameCount, first + framesPerBlock);
                 ++frame) {
                const double error = static_cast<double>(original[2 * frame + channel]) -
                                     decoded[2 * frame + channel];
                sum += error * error;
            }
            errors.push_back(sum);
        }
    return errors;
}

std::vector<std::uint8_t> greedyEncode(const std::vector<std::int16_t>& samples) {
    const auto layout = *ima::BlockLayout::create(kBlockSize, 2);
    const std::int64_t frameCount = static_cast<std::int64_t>(samples.size()) / 2;
    std::vector<std::uint8_t> codes(
        static_cast<std::size_t>(layout.blockCountForFrames(frameCount) * kBlockSize));
    ima::GreedyBlockEncoder encoder(layout);
    ima::encodeBlockRange(encoder, layout, samples.data(), frameCount, 0,
                          layout.blockCountForFrames(frameCount), codes.data());
    return codes;
}

// A slow wander of +-amplitude, different per channel.
double wander(int frame, int channel, double amplitude) {
    const double t = static_cast<double>(frame) / kRate;
    return amplitude * std::sin(kTwoPi * (0.7 + 0.4 * channel) * t) *
           std::sin(kTwoPi * (3.1 + channel) * t + 0.5);
}

// Loud music on a large DC offset that clips at the rail in long plateaus,
// with passages that then creep along just inside the rail (the sign says
// which rail).
Generator clippedOffsetMusic(double sign) {
    return [sign](int frame, int channel) {
        const double t = static_cast<double>(frame) / kRate;
        const int passage = (frame / 3000) % 3;
        double value;
        if (passage == 1) // just inside the rail, moving slowly
            value = 32732.0 + wander(frame, channel, 32.0);
        else
            value = 0.4 * 32767.0 + 30000.0 * std::sin(kTwoPi * 110.0 * t + channel) +
                    6000.0 * std::sin(kTwoPi * 1750.0 * t) * std::sin(kTwoPi * 2.0 * t);
        return sign > 0 ? value : -1.0 - value;
    };
}

// Loud chords of harmonics below 8 kHz only, as a lossy encoder leaves
// music, pushed past full scale so that their peaks clip at both rails.
double bandLimitedLoudMusic(int frame, int channel) {
    const double t = static_cast<double>(frame) / kRate;
    const double roots[] = {82.4, 110.0, 98.0, 123.5};
    const double root = roots[(frame / 5000) % 4] * (channel == 0 ? 1.0 : 1.003);
    double value = 0.0;
    for (int harmonic = 1; root * harmonic < 8000.0; ++harmonic)
        value += std::sin(kTwoPi * root * harmonic * t + harmonic) / harmonic;
    const double attack = std::exp(-static_cast<double>(frame % 5000) / 900.0);
    return 21000.0 * (1.0 + 0.8 * attack) * value;
}

// Quiet music on a DC offset of 0.45 of full scale whose hits push it into
// the top rail, where it stays in flat plateaus before it falls back.
double quietOffsetMusicWithPlateaus(int frame, int channel) {
    const double t = static_cast<double>(frame) / kRate;
    const double hit = (frame % 6000) < 1500 ? 30000.0 * std::sin(kTwoPi * 40.0 * t) : 0.0;
    return 0.45 * 32767.0 + 600.0 * std::sin(kTwoPi * (220.0 + 3.0 * channel) * t) +
           250.0 * std::sin(kTwoPi * 1320.0 * t) + wander(frame, channel, 300.0) + hit;
}

// Near silence (a faint hiss) broken every 400 frames by a loud burst of 20
// frames, as drum hits after a pause: the step has to be large at the first
// sample of each hit, though nothing before it calls for a large step.
double hitsAfterNearSilence(int frame, int channel) {
    const std::uint32_t hash =
        (static_cast<std::uint32_t>(frame) * 2654435761u) ^ (channel == 0 ? 0u : 0x9e3779b9u);
    const double hiss = 30.0 * (static_cast<double>((hash >> 8) & 0xffff) / 65536.0 - 0.5);
    const int phase = frame % 400;
    if (phase < 380)
        return hiss;
    return hiss + 24000.0 * std::sin(kTwoPi * (phase - 380) / (channel == 0 ? 13.0 : 9.0));
}

struct HostileCase {
    std::string name;
    int frameCount;
    Generator generator;
};

// A failing case is named, not dumped byte by byte.
void PrintTo(const HostileCase& signal, std::ostream* out) {
    *out << signal.name;
}

std::vector<HostileCase> hostileCases() {
    return {
        {"OffsetMusicClippedAtTheTopThenCreepingUnderIt", 12 * 2041, clippedOffsetMusic(+1.0)},
        {"OffsetMusicClippedAtTheBottomThenCreepingAboveIt", 12 * 2041, clippedOffsetMusic(-1.0)},
        {"BandLimitedLoudMusicClippedAtBothRails", 8 * 2041, bandLimitedLoudMusic},
        {"QuietOffsetMusicWithPlateausAtTheTopRail", 8 * 2041, quietOffsetMusicWithPlateaus},
        {"FullScaleSquare", 8 * 2041,
         [](int f, int c) { return ((f / (c == 0 ? 37 : 250)) % 2 == 0) ? 32767.0 : -32768.0; }},
        {"DcSteps", 8 * 2041,
         [](int f, int c) {
             static const double levels[] = {0.0, 20000.0, -20000.0, 31000.0, -32768.0, 5.0};
             return levels[(f / (c == 0 ? 1500 : 2600)) % 6];
         }},
        {"SlowRampIntoTheRail", 8 * 2041,
         [](int f, int c) { return (c == 0 ? 1.0 : -1.0) * 4.5 * f + wander(f, c, 3.0); }},
        {"SilenceAfterFullScale", 6 * 2041,
         [](int f, int c) {
             return f < 2 * 2041 + 700 ? 32767.0 * std::sin(kTwoPi * (440.0 + c) * f / kRate) : 0.0;
         }},
        {"HitsAfterNearSilence", 4 * 2041, hitsAfterNearSilence},
        {"AlternatingPlusAndMinusFullScale", 4 * 2041 + 333,
         [](int f, int) { return f % 2 == 0 ? 32767.0 : -32768.0; }},
    };
}

class HostileSignal : public CompressorModuleSuite<HostileCase> {};

TEST_P(HostileSignal, NoChannelOfAnyBlockIsWorseThanTheTextbookEncoder) {
    ASSERT_TRUE(module_->isLoaded());
    const HostileCase& signal = GetParam();
    const auto samples = render(signal.frameCount, signal.generator);
    const auto layout = *ima::BlockLayout::create(kBlockSize, 2);

    const auto codes = module_->compress(samples, 2);
    const auto decoded = test::referenceDecode(codes, kBlockSize, 2);
    ASSERT_EQ(module_->decompress(codes, 2), decoded);
    const auto greedyDecoded = test::referenceDecode(greedyEncode(samples), kBlockSize, 2);
    ASSERT_GE(decoded.size(), samples.size());

    const auto errors = blockChannelErrors(samples, decoded, layout.framesPerBlock());
    const auto greedyErrors = blockChannelErrors(samples, greedyDecoded, layout.framesPerBlock());
    double total = 0.0;
    double greedyTotal = 0.0;
    for (std::size_t i = 0; i < errors.size(); ++i) {
        EXPECT_LE(errors[i], greedyErrors[i]) << "block " << i / 2 << ", channel " << i % 2;
        total += errors[i];
        greedyTotal += greedyErrors[i];
    }
    std::cout << "[ error    ] " << signal.name << ": module " << total << ", textbook "
              << greedyTotal << "\n";
}

TEST_P(HostileSignal, EveryKernelBuildTheProcessorRunsGivesTheSameBlocks) {
    const HostileCase& signal = GetParam();
    const auto samples = render(signal.frameCount, signal.generator);
    const auto layout = *ima::BlockLayout::create(kBlockSize, 2);
    const std::int64_t frameCount = static_cast<std::int64_t>(samples.size()) / 2;
    const std::int64_t blockCount = layout.blockCountForFrames(frameCount);
    auto encodeWith = [&](ima::KernelSet kernels) {
        ima::SearchSettings settings;
        settings.kernels = kernels;
        ima::SearchBlockEncoder encoder(layout, settings);
        EXPECT_EQ(encoder.settings().kernels, kernels);
        std::vector<std::uint8_t> codes(static_cast<std::size_t>(blockCount * kBlockSize));
        ima::encodeBlockRange(encoder, layout, samples.data(), frameCount, 0, blockCount,
                              codes.data());
        return codes;
    };

    const auto generic = encodeWith(ima::KernelSet::Generic);
    for (const auto& [kernels, name] :
         {std::pair{ima::KernelSet::Avx2, "AVX2"}, std::pair{ima::KernelSet::Avx512, "AVX-512"}}) {
        if (!ima::processorRuns(kernels)) {
            std::cout << "[ skipped  ] " << name << ": not run by this processor or build\n";
            continue;
        }
        EXPECT_TRUE(encodeWith(kernels) == generic) << name << " differs from the generic build";
    }
}

// The search sees the samples ahead: through the quiet stretch it keeps a
// path whose step is ready for the coming hit, which the textbook encoder
// (and a search that looks only at the samples so far) meets with a step
// that needs several samples to grow.
TEST(HostileSignalHits, AreMetByAStepKeptReadyForThem) {
    CompressorModule module;
    ASSERT_TRUE(module.isLoaded());
    const auto samples = render(4 * 2041, hitsAfterNearSilence);
    const auto decoded = test::referenceDecode(module.compress(samples, 2), kBlockSize, 2);
    const auto greedyDecoded = test::referenceDecode(greedyEncode(samples), kBlockSize, 2);
    double signal = 0.0;
    double error = 0.0;
    double greedyError = 0.0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        signal += static_cast<double>(samples[i]) * samples[i];
        error += std::pow(static_cast<double>(samples[i]) - decoded[i], 2);
        greedyError += std::pow(static_cast<double>(samples[i]) - greedyDecoded[i], 2);
    }
    const double snr = 10.0 * std::log10(signal / error);
    const double greedySnr = 10.0 * std::log10(signal / greedyError);
    std::cout << "[ snr      ] module " << snr << " dB, textbook " << greedySnr << " dB\n";
    EXPECT_GT(snr, greedySnr + 10.0);
}

// A loud bass with hiss on a DC offset of half of full scale, its peaks
// clipped at a rail (the sign says which).
Generator bassAndHissOnAnOffset(double sign) {
    return [sign](int frame, int channel) {
        const double t = static_cast<double>(frame) / kRate;
        const std::uint32_t hash =
            (static_cast<std::uint32_t>(frame) * 2654435761u) ^ (channel == 0 ? 0u : 0x9e3779b9u);
        const double hiss = 5000.0 * (static_cast<double>((hash >> 8) & 0xffff) / 65536.0 - 0.5);
        const double value = 0.5 * 32767.0 + 18000.0 * std::sin(kTwoPi * 43.0 * t + channel) + hiss;
        return sign > 0 ? value : -1.0 - value;
    };
}

// Near a rail the search keeps step indices further below the best one's,
// for the paths that follow the signal as it leaves the rail. It gains most
// on the top rail: where the target is the predictor a code's sign points
// up, so that on the top rail a path rides the clamp at no cost whatever the
// size of its codes and paths with large steps tie with the best. On
// neither rail does it lose to a search whose window reaches no further
// down near a rail than elsewhere.
TEST(HostileSignalRails, KeepStepsFarBelowTheBestForTheSignalThatLeavesThem) {
    const auto layout = *ima::BlockLayout::create(kBlockSize, 2);
    auto squaredError = [&](const std::vector<std::int16_t>& samples,
                            const ima::SearchSettings& settings) {
        const std::int64_t frameCount = static_cast<std::int64_t>(samples.size()) / 2;
        const std::int64_t blockCount = layout.blockCountForFrames(frameCount);
        std::vector<std::uint8_t> codes(static_cast<std::size_t>(blockCount * kBlockSize));
        ima::SearchBlockEncoder encoder(layout, settings);
        ima::encodeTrackOnThisThread(encoder, layout, samples.data(), frameCount, codes.data());
        const auto errors = blockChannelErrors(samples, test::referenceDecode(codes, kBlockSize, 2),
                                               layout.framesPerBlock());
        return std::accumulate(errors.begin(), errors.end(), 0.0);
    };
    ima::SearchSettings uniform;
    uniform.trellis.railWindowBelow = uniform.trellis.windowBelow;
    ASSERT_GT(ima::SearchSettings{}.trellis.railWindowBelow, uniform.trellis.windowBelow);
    for (const double rail : {+1.0, -1.0}) {
        SCOPED_TRACE(rail > 0 ? "top rail" : "bottom rail");
        const auto samples = render(12 * 2041, bassAndHissOnAnOffset(rail));
        const double error = squaredError(samples, ima::SearchSettings{});
        const double uniformError = squaredError(samples, uniform);
        std::cout << "[ error    ] rail window " << error << ", uniform window " << uniformError
                  << "\n";
        EXPECT_LT(error, uniformError * (rail > 0 ? 0.9 : 1.0));
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, HostileSignal, ::testing::ValuesIn(hostileCases()),
                         [](const auto& info) { return info.param.name; });

} // namespace
