// Round trips of generated signals through the real module: the module's
// decoder must agree sample for sample with a decoder written from the format
// alone, each signal must come back within a stated signal-to-noise ratio, and
// the module's search encoder must never do worse than the textbook one.
#include "tests/compressor/CompressorModule.h"
#include "tests/compressor/ReferenceDecoder.h"

#include "modules/imamgr/codec/BlockLayout.h"
#include "modules/imamgr/codec/GreedyBlockEncoder.h"
#include "modules/imamgr/codec/TrackCodec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <ostream>
#include <random>
#include <string>

using namespace veltrane;
using veltrane::test::CompressorModule;
using veltrane::test::CompressorModuleSuite;

namespace {

constexpr int kRate = 44100;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

using Generator = std::function<double(int frame, int channel)>; // -1..1

// Lays the frames out one after another with their channels side by side: in stereo, frame 3 of
// channel 1 goes to index 3 * 2 + 1 = 7.
std::vector<std::int16_t> render(int channels, int frameCount, const Generator& generator) {
    std::vector<std::int16_t> samples(static_cast<std::size_t>(frameCount * channels));
    for (int frame = 0; frame < frameCount; ++frame)
        for (int channel = 0; channel < channels; ++channel) {
            // Generators may go beyond the range on purpose, as the clipping square does with 1.5.
            // Without the clamp such a value would not fit in 16 bits. Full scale becomes 32767 or
            // -32767.
            const double value = std::clamp(generator(frame, channel), -1.0, 1.0);
            samples[static_cast<std::size_t>(frame * channels + channel)] =
                static_cast<std::int16_t>(std::lround(value * 32767.0));
        }
    return samples;
}

// Compares signal power with error power over the whole track: an error a hundredth the size of
// the signal gives a ratio of 10000, or 40 dB. The decoded track must be at least as long as the
// original, so callers cut off the padding first.
double snrDecibels(const std::vector<std::int16_t>& original,
                   const std::vector<std::int16_t>& decoded) {
    double signal = 0.0;
    double noise = 0.0;
    for (std::size_t i = 0; i < original.size(); ++i) {
        signal += static_cast<double>(original[i]) * original[i];
        const double error = static_cast<double>(original[i]) - decoded[i];
        noise += error * error;
    }
    // An exact match has no noise to divide by, so it gets 200 dB, above every minimum used here.
    return noise == 0.0 ? 200.0 : 10.0 * std::log10(signal / noise);
}

// Encodes with the textbook encoder directly, not through the module, to give the round trips a
// baseline. The 2048 bytes must match the block size that compress uses by default, or the two
// results could not be compared.
std::vector<std::uint8_t> greedyEncode(const std::vector<std::int16_t>& samples, int channels) {
    const auto layout = *ima::BlockLayout::create(2048, channels);
    const std::int64_t frameCount = static_cast<std::int64_t>(samples.size()) / channels;
    std::vector<std::uint8_t> codes(
        static_cast<std::size_t>(layout.blockCountForFrames(frameCount) * 2048));
    ima::GreedyBlockEncoder encoder(layout);
    ima::encodeBlockRange(encoder, layout, samples.data(), frameCount, 0,
                          layout.blockCountForFrames(frameCount), codes.data());
    return codes;
}

struct SignalCase {
    std::string name;
    int channels;
    int frameCount;
    Generator generator;
    double minimumSnr; // dB, through the decoder
};

// A failing case is named, not dumped byte by byte.
void PrintTo(const SignalCase& signal, std::ostream* out) {
    *out << signal.name;
}

std::vector<SignalCase> signalCases() {
    // The fixed seed gives the same noise on each run, so the stated minimum can be held against
    // it.
    std::mt19937 random(7);
    std::vector<double> noise(40000);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    for (double& value : noise)
        value = uniform(random);
    return {
        {"StereoChordOfThreeNotes", 2, 20000,
         [](int f, int c) {
             const double t = static_cast<double>(f) / kRate;
             // The second channel is tuned 0.3 percent higher, so the channels drift apart and a
             // mix-up between them would show.
             const double detune = c == 0 ? 1.0 : 1.003;
             return 0.25 * (std::sin(kTwoPi * 220.0 * detune * t) +
                            std::sin(kTwoPi * 277.18 * detune * t) +
                            std::sin(kTwoPi * 329.63 * detune * t));
         },
         45.0},
        {"SweepFrom50HzTo15kHz", 2, 30000,
         [](int f, int) {
             const double t = static_cast<double>(f) / kRate;
             const double seconds = 30000.0 / kRate;
             // The pitch at time t is 50 * exp(k * t). With k = ln(300) / seconds it reaches 50 *
             // 300 = 15000 Hz at the last frame; the sine below takes the integral of that pitch
             // as its phase.
             const double k = std::log(15000.0 / 50.0) / seconds;
             return 0.5 * std::sin(kTwoPi * 50.0 * (std::exp(k * t) - 1.0) / k);
         },
         23.0},
        {"NoiseBurstsBetweenSilences", 2, 30000,
         [noise](int f, int c) {
             // At 44100 frames a second, 2205 frames are 50 ms. One stretch in three is noise, the
             // first from frame 2205 to 4409, so the encoder meets both sudden starts and sudden
             // stops.
             const bool on = (f / 2205) % 3 == 1;
             return on ? 0.4 * noise[static_cast<std::size_t>((2 * f + c) % 40000)] : 0.0;
         },
         14.0},
        {"FullScaleSquareThatClips", 2, 20000,
         [](int f, int c) { return ((f / (c == 0 ? 100 : 73)) % 2 == 0) ? 1.5 : -1.5; }, 15.0},
        {"MonoChordWithBass", 1, 20000,
         [](int f, int) {
             const double t = static_cast<double>(f) / kRate;
             return 0.4 * std::sin(kTwoPi * 55.0 * t) + 0.2 * std::sin(kTwoPi * 440.0 * t) +
                    0.1 * std::sin(kTwoPi * 660.0 * t);
         },
         45.0},
    };
}

class RoundTrip : public CompressorModuleSuite<SignalCase> {};

TEST_P(RoundTrip, DecodesAlikeInModuleAndReferenceWithinStatedNoise) {
    ASSERT_TRUE(module_->isLoaded());
    const SignalCase& signal = GetParam();
    const auto samples = render(signal.channels, signal.frameCount, signal.generator);

    const auto codes = module_->compress(samples, signal.channels);
    const auto layout = *ima::BlockLayout::create(2048, signal.channels);
    // The last block is padded to full size: 20000 stereo frames at 2041 per block need 10 blocks,
    // or 20480 bytes.
    ASSERT_EQ(codes.size(),
              static_cast<std::size_t>(layout.blockCountForFrames(signal.frameCount) * 2048));

    const auto reference = test::referenceDecode(codes, 2048, signal.channels);
    const auto decoded = module_->decompress(codes, signal.channels);
    ASSERT_EQ(decoded, reference);
    ASSERT_GE(decoded.size(), samples.size());
    // Those 10 blocks decode to 20410 frames, so the 410 frames of padding are cut off before the
    // noise is measured.
    const std::vector<std::int16_t> track(decoded.begin(), decoded.begin() + samples.size());

    const double searchSnr = snrDecibels(samples, track);
    EXPECT_GE(searchSnr, signal.minimumSnr);

    // Both encoders are measured through decoders that were just shown to agree, so a difference
    // in the ratio comes from the encoding alone.
    const auto greedyDecoded =
        test::referenceDecode(greedyEncode(samples, signal.channels), 2048, signal.channels);
    const double greedySnr =
        snrDecibels(samples, std::vector<std::int16_t>(greedyDecoded.begin(),
                                                       greedyDecoded.begin() + samples.size()));
    EXPECT_GE(searchSnr, greedySnr)
        << "search " << searchSnr << " dB, greedy " << greedySnr << " dB";
    std::cout << "[ snr      ] " << signal.name << ": search " << searchSnr << " dB, greedy "
              << greedySnr << " dB\n";
}

// The case names become part of the test names, so they must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Signals, RoundTrip, ::testing::ValuesIn(signalCases()),
                         [](const auto& info) { return info.param.name; });

// Other block sizes than the engine's, as other files of the games have them,
// down to the smallest, and blocks whose code bytes do not split evenly.
TEST(RoundTripBlocks, OtherBlockSizesDecodeAlikeAndStayClose) {
    CompressorModule module;
    ASSERT_TRUE(module.isLoaded());
    for (int channels : {1, 2}) {
        // The first size leaves one code byte per channel after the 4-byte headers. In stereo,
        // 1001 bytes leave 993 code bytes: 496 per channel and one spare.
        for (int blockSize : {5 * channels, 36, 512, 1001, 4096}) {
            const auto samples = render(channels, 6000, [](int f, int c) {
                const double t = static_cast<double>(f) / kRate;
                return 0.3 * std::sin(kTwoPi * (196.0 + 50.0 * c) * t) +
                       0.2 * std::sin(kTwoPi * 523.25 * t);
            });
            const auto codes = module.compress(samples, channels, blockSize);
            const auto decoded = module.decompress(codes, channels, blockSize);
            ASSERT_EQ(decoded, test::referenceDecode(codes, blockSize, channels))
                << blockSize << " bytes, " << channels << " channels";
            ASSERT_GE(decoded.size(), samples.size());
            const double snr =
                snrDecibels(samples, std::vector<std::int16_t>(decoded.begin(),
                                                               decoded.begin() + samples.size()));
            EXPECT_GE(snr, 35.0) << blockSize << " bytes, " << channels << " channels";
        }
    }
}

TEST(RoundTripSilence, StaysExactlySilent) {
    CompressorModule module;
    ASSERT_TRUE(module.isLoaded());
    // 5000 frames fill two blocks and part of a third. The loop below checks all decoded samples,
    // so the padding must be silent as well.
    const std::vector<std::int16_t> silence(2 * 5000, 0);
    const auto decoded = module.decompress(module.compress(silence, 2), 2);
    ASSERT_GE(decoded.size(), silence.size());
    for (std::int16_t sample : decoded)
        ASSERT_EQ(sample, 0);
}

TEST(RoundTripBlocks, EveryBlockStartsWithItsFirstSampleVerbatim) {
    CompressorModule module;
    ASSERT_TRUE(module.isLoaded());
    // Three full blocks and 100 frames more, so the fourth block checks the rule on one that is
    // mostly padding.
    const auto samples = render(2, 3 * 2041 + 100, [](int f, int c) {
        return 0.6 * std::sin(kTwoPi * (c == 0 ? 97.0 : 131.0) * f / kRate);
    });
    const auto codes = module.compress(samples, 2);
    ASSERT_EQ(codes.size(), 4u * 2048u);
    for (std::size_t block = 0; block < 4; ++block) {
        for (int channel = 0; channel < 2; ++channel) {
            // Each channel has its own 4-byte header at the start of the block: the first sample
            // with its low byte first, then the step index, then a zero byte. Channel 1 of block 2
            // starts at byte 2 * 2048 + 4 = 4100.
            const std::uint8_t* header = codes.data() + block * 2048 + 4 * channel;
            const auto first = static_cast<std::int16_t>(header[0] | (header[1] << 8));
            // A block advances 2041 frames of two samples, so block 1 starts at sample 4082.
            EXPECT_EQ(first, samples[block * 2041 * 2 + channel]);
            // The IMA step table has 89 entries, so 88 is the last valid index.
            EXPECT_LE(header[2], 88);
            EXPECT_EQ(header[3], 0);
        }
    }
}

// The module shares the blocks of one load among threads; the result must be
// the one that encoding the track on one thread gives, and, on music where
// the search beats the textbook encoder in every block (as this), the one
// that encoding each block alone gives.
TEST(RoundTripBlocks, ThreadedLoadEqualsBlockByBlockEncoding) {
    CompressorModule module;
    ASSERT_TRUE(module.isLoaded());
    const int blockCount = 40;
    // A tone that swells and fades three times a second, so the blocks differ in loudness.
    const auto samples = render(2, blockCount * 2041, [](int f, int c) {
        const double t = static_cast<double>(f) / kRate;
        return 0.3 * std::sin(kTwoPi * 180.0 * t * (1.0 + c * 0.01)) *
               (0.5 + 0.5 * std::sin(kTwoPi * 3.0 * t));
    });
    const auto whole = module.compress(samples, 2);
    ASSERT_EQ(whole.size(), static_cast<std::size_t>(blockCount) * 2048);
    const auto layout = *ima::BlockLayout::create(2048, 2);
    ima::SearchBlockEncoder oneThread(layout);
    std::vector<std::uint8_t> track(whole.size());
    ima::encodeTrackOnThisThread(oneThread, layout, samples.data(), blockCount * 2041,
                                 track.data());
    EXPECT_TRUE(track == whole) << "the threads changed the blocks";

    const std::int32_t handle = module.open(2048, 2);
    ASSERT_GE(handle, 0);
    std::vector<std::uint8_t> block(2048);
    for (int index = 0; index < blockCount; ++index) {
        // The block call needs no load. It reads 4082 samples from the given address, which is why
        // the track is made of whole blocks.
        ASSERT_EQ(module.IMACompressBlock(handle, samples.data() + index * 4082, block.data()),
                  2048);
        ASSERT_TRUE(std::equal(block.begin(), block.end(), whole.begin() + index * 2048))
            << "block " << index;
    }
    std::vector<std::int16_t> decoded(4082);
    // Decodes the second block without the first, which works because each block's headers carry
    // all the state the decoder starts from.
    ASSERT_EQ(module.IMADecompressBlock(handle, whole.data() + 2048, decoded.data()), 4082);
    const auto reference = test::referenceDecode(whole, 2048, 2);
    EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), reference.begin() + 4082));
    EXPECT_EQ(module.ReleaseIMAManager(handle), IMA_HANDLER_SUCCESS);
}

// Any bytes decode without fault, like a player's decoder; a damaged step
// index above 88 is taken as 88.
TEST(RoundTripBlocks, ArbitraryBytesDecodeLikeTheReference) {
    CompressorModule module;
    ASSERT_TRUE(module.isLoaded());
    std::mt19937 random(11);
    std::vector<std::uint8_t> codes(3 * 2048);
    for (std::uint8_t& byte : codes)
        byte = static_cast<std::uint8_t>(random());
    // Sets the step indexes of the first block to 40 and 80, both within 88. The later blocks keep
    // random indexes that may be damaged, so only the first block is compared with the reference
    // decoder.
    for (int channel = 0; channel < 2; ++channel)
        codes[4 * channel + 2] = static_cast<std::uint8_t>(40 + 40 * channel); // valid in block 0
    const auto decoded = module.decompress(codes, 2);
    ASSERT_EQ(decoded.size(), 3u * 4082u);
    const auto reference = test::referenceDecode(
        std::vector<std::uint8_t>(codes.begin(), codes.begin() + 2048), 2048, 2);
    EXPECT_TRUE(std::equal(reference.begin(), reference.end(), decoded.begin()));

    std::vector<std::uint8_t> damaged = codes;
    // Byte 2 is the step index of channel 0 in the first block. The two inputs differ in this byte
    // alone, so equal output shows that 200 is treated as 88.
    damaged[2] = 200;
    std::vector<std::uint8_t> clamped = codes;
    clamped[2] = 88;
    EXPECT_EQ(module.decompress(damaged, 2), module.decompress(clamped, 2));
}

} // namespace
