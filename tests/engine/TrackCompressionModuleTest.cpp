// The compression stage with the real decoder and compressor modules from the
// program's folder: a generated track goes through every stage, and the
// compressed bytes decode back to the music through the compressor's own
// decoder.
#include "engine/Audiere.h"
#include "engine/IMAHeader.h"
#include "engine/TrackCompression.h"
#include "engine/TrackSources.h"

#include "tests/doubles/FakeModules.h"
#include "tests/support/RunStateTest.h"
#include "tests/support/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using namespace veltrane;
using namespace veltrane::test;
using ::testing::ElementsAre;

namespace {

std::vector<std::int16_t> samplesOf(const TBuffer& bytes) {
    std::vector<std::int16_t> samples(bytes.size() / 2);
    for (std::size_t index = 0; index < samples.size(); ++index) {
        samples[index] = static_cast<std::int16_t>(bytes[2 * index] | (bytes[2 * index + 1] << 8));
    }
    return samples;
}

// Signal-to-noise ratio in dB of decoded against original, over decoded's length.
double snrDecibels(const std::vector<std::int16_t>& original,
                   const std::vector<std::int16_t>& decoded) {
    double signal = 0;
    double noise = 0;
    for (std::size_t index = 0; index < decoded.size(); ++index) {
        const double difference = static_cast<double>(decoded[index]) - original[index];
        signal += static_cast<double>(original[index]) * original[index];
        noise += difference * difference;
    }
    return 10 * std::log10(signal / std::max(noise, 1.0));
}

// Decodes compressed blocks with the module's own decoder on a manager of its own.
std::vector<std::int16_t> decodeWithModule(const TBuffer& compressed) {
    const IMAManagerEntryPoints& ima = IMAManagerEntries();
    const std::int32_t handle = ima.GetIMAManager(2048, 0, 2, IMAManagerGUID.data());
    EXPECT_GE(handle, 0);
    ima.IMALoadCodes(handle, compressed.data(), static_cast<std::int32_t>(compressed.size()));
    std::vector<std::int16_t> samples(static_cast<std::size_t>(ima.IMAGetDecompressedSize(handle)));
    ima.IMADecompress(handle, samples.data());
    ima.IMAUnloadCodes(handle);
    ima.ReleaseIMAManager(handle);
    return samples;
}

class TrackCompressionWithModules : public RunStateWithRealModules {
protected:
    void SetUp() override {
        // A point in the warning, whatever the machine's locale.
#ifdef _WIN32
        _putenv_s("LC_ALL", "C");
#else
        setenv("LC_ALL", "C", 1);
#endif
        RunStateWithRealModules::SetUp();
    }

    TempFolder folder;
    EventRecorder recorder;
};

TEST_F(TrackCompressionWithModules, CompressesEveryFrameAtTheFittedRateAndDecodesBack) {
    constexpr int rate = 44100;
    const std::string path0 = folder.file("one.wav");
    const std::string path1 = folder.file("two.flac");
    writeAudioFile(path0, AudioFileType::Wav16, 2, rate, 44100, chordSignal(rate));
    writeAudioFile(path1, AudioFileType::Flac, 2, rate, 5000, chordSignal(rate));
    ASSERT_TRUE(OpenTrackSources(path0, path1, Run));
    ASSERT_TRUE(CheckTrackFormats(Run));
    ASSERT_TRUE(LoadTrackSamples(Run));
    const std::vector<std::int16_t> original = samplesOf(Buffer0);
    recorder.clear();

    ASSERT_TRUE(CompressTracks(Run));

    // A stereo block of 2048 bytes stands for 4082 samples: 44100 Hz becomes
    // 11 blocks a second.
    EXPECT_THAT(recorder.logLines(),
                ElementsAre("Warning: Adjusting sample rate to 44902 Hz (1.82 % distortion).\r\n"
                            " Use a multiple of 4082 Hz to avoid this.",
                            "Track #0: Compressing", "Track #1: Compressing"));
    EXPECT_EQ(Track0.SampleRate, 44902);
    EXPECT_EQ(StreamRate, 11 * 8192);
    // 176400 bytes of samples fill 21 blocks of 8164 bytes and part of a
    // 22nd, which the compressor pads with silence.
    ASSERT_EQ(Buffer0.size(), 22u * 2048);
    // 20000 bytes of track 1: two whole blocks and a padded third.
    EXPECT_EQ(Buffer1.size(), 3u * 2048);

    const std::vector<std::int16_t> decoded = decodeWithModule(Buffer0);
    ASSERT_EQ(decoded.size(), 22u * 4082);
    // Every frame comes back, the last ones too.
    EXPECT_GT(
        snrDecibels(original, std::vector<std::int16_t>(
                                  decoded.begin(),
                                  decoded.begin() + static_cast<std::ptrdiff_t>(original.size()))),
        35.0);
}

} // namespace
