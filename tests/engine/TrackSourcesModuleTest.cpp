// The track stages with the real decoder module from the program's folder, on
// files generated here in every input format the program accepts or refuses.
#include "engine/Audiere.h"
#include "engine/TrackSources.h"

#include "tests/doubles/FakeModules.h"
#include "tests/support/RunStateTest.h"
#include "tests/support/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace veltrane;
using namespace veltrane::test;
using ::testing::ElementsAre;

namespace {

constexpr int rate = 44100;
constexpr std::int64_t writtenFrames = 22050; // half a second: short, yet many MP3 frames

// The line that the format check logs for a track 0 written with the default channels and rate.
const std::string formatLine = "Track #0: 2 channel(s), 44100 Hz, 16 bits per sample";
const std::string sixteenBitStereoError =
    "Error: All tracks are required to have 16-bit samples and 2 channels.";

// Joins each pair of bytes, low byte first, into a signed sample, so that a loaded buffer can be
// compared with the generated signal.
std::vector<std::int16_t> samplesOf(const TBuffer& bytes) {
    std::vector<std::int16_t> samples(bytes.size() / 2);
    for (std::size_t index = 0; index < samples.size(); ++index) {
        samples[index] = static_cast<std::int16_t>(bytes[2 * index] | (bytes[2 * index + 1] << 8));
    }
    return samples;
}

// The root mean square, a measure of loudness that survives lossy coding. No samples give 0
// instead of a division by zero.
double rms(const std::vector<std::int16_t>& samples) {
    double sum = 0;
    for (std::int16_t sample : samples) {
        sum += static_cast<double>(sample) * sample;
    }
    return samples.empty() ? 0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

int largestDifference(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b) {
    // Two 16-bit samples differ by 65535 at most, so starting at 65536 makes unequal lengths fail
    // any limit, even if the common part matches.
    int largest = a.size() == b.size() ? 0 : 65536;
    for (std::size_t index = 0; index < std::min(a.size(), b.size()); ++index) {
        largest = std::max(largest, std::abs(a[index] - b[index]));
    }
    return largest;
}

// Removes the leading "Xing"/"Info" frame of an MPEG-1 Layer III file, so
// that the decoder has no stated length and must find it from the frames.
std::vector<std::uint8_t> withoutXingFrame(std::vector<std::uint8_t> bytes) {
    // Both tables are indexed with fields of the frame header: bit rates in kbit/s and sample
    // rates in Hz.
    static const int bitrates[] = {0,   32,  40,  48,  56,  64,  80, 96,
                                   112, 128, 160, 192, 224, 256, 320};
    static const int rates[] = {44100, 48000, 32000};
    for (std::size_t at = 0; at + 4 < bytes.size(); ++at) {
        // The mask leaves out the lowest bit, which only says whether a checksum follows, so both
        // 0xFA and 0xFB pass.
        if (bytes[at] != 0xFF || (bytes[at + 1] & 0xFE) != 0xFA) {
            continue; // not an MPEG-1 Layer III frame header
        }
        const int bitrateIndex = bytes[at + 2] >> 4;
        const int rateIndex = (bytes[at + 2] >> 2) & 3;
        // These values name no usable rate. Bit rate index 15 and rate index 3 would also read
        // past the end of the tables, and index 0 would give a frame without length.
        if (bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) {
            continue;
        }
        // At 128 kbit/s and 44100 Hz this is 144000 * 128 / 44100 = 417 bytes, and 418 when the
        // padding bit is set.
        const std::size_t frameLength =
            144000u * bitrates[bitrateIndex] / rates[rateIndex] + ((bytes[at + 2] >> 1) & 1);
        const std::string frame(bytes.begin() + static_cast<long>(at),
                                bytes.begin() +
                                    static_cast<long>(std::min(at + frameLength, bytes.size())));
        // Throwing makes the test fail when there is nothing to remove; otherwise it would pass on
        // an unchanged file and prove nothing.
        if (frame.find("Xing") == std::string::npos && frame.find("Info") == std::string::npos) {
            throw std::runtime_error("the MP3 file has no Xing frame to remove");
        }
        bytes.erase(bytes.begin() + static_cast<long>(at),
                    bytes.begin() + static_cast<long>(at + frameLength));
        return bytes;
    }
    throw std::runtime_error("no MP3 frame found");
}

class TrackSourcesWithDecoderModule : public RunStateWithRealModules {
protected:
    // The stages tested here need only the decoder. The constructor runs before SetUp, so the
    // choice is made by the time the fixture is set up.
    TrackSourcesWithDecoderModule() { loadsCompressor = false; }

    std::string writeTrack(const std::string& name, AudioFileType type, int channels = 2,
                           int sampleRate = rate) {
        const std::string path = folder.file(name);
        writeAudioFile(path, type, channels, sampleRate, writtenFrames, chordSignal(sampleRate));
        return path;
    }

    // Runs open, check and load as a conversion does; false at the first that fails.
    bool runTrackStages(const std::string& path0, const std::string& path1 = "") {
        // The order matters, since each stage works on what the one before left, and && stops at
        // the first refusal.
        return OpenTrackSources(path0, path1, Run) && CheckTrackFormats(Run) &&
               LoadTrackSamples(Run);
    }

    // The frames a fresh source of the file delivers from start to end.
    static std::int64_t framesDelivered(const std::string& path) {
        SampleSourceRef source;
        source.reset(veltrane::AdrOpenSampleSource(path.c_str(), audiere::FF_AUTODETECT));
        if (!source) {
            // No frame count is negative, so a file that cannot be opened never matches
            // Track0.FrameCount.
            return -1;
        }
        source.ref();
        // Room for 4096 frames of two 16-bit samples, so the file must be 16-bit with at most two
        // channels.
        std::vector<std::int16_t> chunk(4096 * 2);
        std::int64_t total = 0;
        // Only a read of 0 frames ends the loop; a short read is counted and reading goes on.
        while (const int frames = source->read(4096, chunk.data())) {
            total += frames;
        }
        source.release();
        return total;
    }

    TempFolder folder;
    EventRecorder recorder;
};

struct AcceptedFormat {
    const char* name;
    AudioFileType type;
    int largestSampleError;   // against the written 16-bit samples; -1: lossy
    std::int64_t lengthSlack; // frames the length may differ from what was written
};

void PrintTo(const AcceptedFormat& row, std::ostream* out) {
    *out << row.name;
}

// 16-bit lossless files must come back exactly. 24-bit and float samples are converted to 16 bits
// and may be off by one. For the lossy formats only the loudness is compared, but their length
// must still match to the frame.
const AcceptedFormat acceptedFormats[] = {
    {"Wav16", AudioFileType::Wav16, 0, 0},       {"Flac", AudioFileType::Flac, 0, 0},
    {"Aiff16", AudioFileType::Aiff16, 0, 0},     {"Wav24", AudioFileType::Wav24, 1, 0},
    {"WavFloat", AudioFileType::WavFloat, 1, 0}, {"Ogg", AudioFileType::Ogg, -1, 0},
    {"Mp3", AudioFileType::Mp3, -1, 0},
};

class AcceptedTrack : public TrackSourcesWithDecoderModule,
                      public ::testing::WithParamInterface<AcceptedFormat> {};

TEST_P(AcceptedTrack, LoadsAsSixteenBitStereoOfItsWholeLength) {
    const AcceptedFormat& format = GetParam();
    const std::string path = writeTrack("track", format.type);

    ASSERT_TRUE(runTrackStages(path)) << ::testing::PrintToString(recorder.logLines());

    EXPECT_THAT(recorder.logLines(), ElementsAre(formatLine, "Track #0: Loading samples"));
    EXPECT_NEAR(Track0.FrameCount, writtenFrames, format.lengthSlack);
    // A second source of the same file is read to its end, so the length in the track is checked
    // against real frames and not against the length the file states.
    EXPECT_EQ(framesDelivered(path), Track0.FrameCount);
    // Two channels of 2 bytes make 4 bytes a frame: 22050 frames fill 88200 bytes.
    ASSERT_EQ(Buffer0.size(), static_cast<std::size_t>(Track0.FrameCount) * 4);
    const std::vector<std::int16_t> written = signalSamples(2, writtenFrames, chordSignal(rate));
    const std::vector<std::int16_t> loaded = samplesOf(Buffer0);
    if (format.largestSampleError >= 0) {
        EXPECT_LE(largestDifference(loaded, written), format.largestSampleError);
    } else {
        // Loudness within 20 % of the original; a comparison sample by sample would fail on the
        // coding loss.
        EXPECT_NEAR(rms(loaded) / rms(written), 1.0, 0.2) << "lossy, but the music is there";
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, AcceptedTrack, ::testing::ValuesIn(acceptedFormats),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TrackSourcesWithDecoderModule, AnId3v2TaggedMp3LoadsLikeTheUntaggedOne) {
    const std::string plain = writeTrack("plain.mp3", AudioFileType::Mp3);
    std::vector<std::uint8_t> tagged = id3v2Tag(500);
    const std::vector<std::uint8_t> plainBytes = readFileBytes(plain);
    tagged.insert(tagged.end(), plainBytes.begin(), plainBytes.end());
    writeFileBytes(folder.file("tagged.mp3"), tagged);

    ASSERT_TRUE(runTrackStages(plain));
    // A copy, because the second run loads into the same Buffer0.
    const TBuffer plainSamples = Buffer0;
    // Gives up the first run's sources and buffers, so that the second starts afresh.
    Run.release();
    ASSERT_TRUE(runTrackStages(folder.file("tagged.mp3")));
    EXPECT_EQ(Track0.FrameCount, writtenFrames);
    EXPECT_EQ(Buffer0, plainSamples);
}

TEST_F(TrackSourcesWithDecoderModule, AnMp3WithoutXingFrameGetsTheLengthItDelivers) {
    const std::string original = writeTrack("original.mp3", AudioFileType::Mp3);
    const std::string path = folder.file("bare.mp3");
    writeFileBytes(path, withoutXingFrame(readFileBytes(original)));

    ASSERT_TRUE(runTrackStages(path));
    EXPECT_EQ(framesDelivered(path), Track0.FrameCount);
    // Without the frame the encoder's delay and padding stay in: up to a few frames more.
    EXPECT_GE(Track0.FrameCount, writtenFrames);
    // Three MP3 frames of 1152 samples are the most allowed on top: 22050 + 3456 = 25506.
    EXPECT_LE(Track0.FrameCount, writtenFrames + 3 * 1152);
}

TEST_F(TrackSourcesWithDecoderModule, ATruncatedMp3DeliversWhatItsLengthSays) {
    const std::vector<std::uint8_t> whole =
        readFileBytes(writeTrack("whole.mp3", AudioFileType::Mp3));
    const std::string path = folder.file("cut.mp3");
    // Keeps the first 60 % of the bytes. The Xing frame at the start survives and still states the
    // full length, so the stage must not take its word for it.
    writeFileBytes(
        path, std::vector<std::uint8_t>(whole.begin(),
                                        whole.begin() + static_cast<long>(whole.size() * 6 / 10)));

    ASSERT_TRUE(runTrackStages(path));
    EXPECT_EQ(framesDelivered(path), Track0.FrameCount);
    // About 13000 frames should be left; the limits of 7350 and 22050 leave room for frames of
    // different sizes.
    EXPECT_GT(Track0.FrameCount, writtenFrames / 3);
    EXPECT_LT(Track0.FrameCount, writtenFrames);
}

TEST_F(TrackSourcesWithDecoderModule, TwoTracksAtOneRateLoadSideBySide) {
    const std::string path0 = writeTrack("a.flac", AudioFileType::Flac);
    const std::string path1 = writeTrack("b.ogg", AudioFileType::Ogg);
    ASSERT_TRUE(runTrackStages(path0, path1));
    // Both formats are logged before any samples are loaded, so a bad second track is found before
    // the first is read.
    EXPECT_THAT(recorder.logLines(),
                ElementsAre(formatLine, "Track #1: 2 channel(s), 44100 Hz, 16 bits per sample",
                            "Track #0: Loading samples", "Track #1: Loading samples"));
    EXPECT_EQ(Buffer1.size(), static_cast<std::size_t>(Track1.FrameCount) * 4);
}

TEST_F(TrackSourcesWithDecoderModule, EightBitAndMonoTracksAreRefused) {
    // Each file breaks one half of the rule: the first has two channels but 8 bits, the second 16
    // bits but one channel.
    const std::pair<std::string, std::string> cases[] = {
        {writeTrack("eight.wav", AudioFileType::Wav8),
         "Track #0: 2 channel(s), 44100 Hz, 8 bits per sample"},
        {writeTrack("mono.wav", AudioFileType::Wav16, 1),
         "Track #0: 1 channel(s), 44100 Hz, 16 bits per sample"},
    };
    for (const auto& [path, line] : cases) {
        SCOPED_TRACE(path);
        recorder.clear();
        EXPECT_FALSE(runTrackStages(path));
        // No "Loading samples" line may follow, since the format check ends the run.
        EXPECT_THAT(recorder.logLines(), ElementsAre(line, sixteenBitStereoError));
        EXPECT_FALSE(Track0.Source);
    }
}

TEST_F(TrackSourcesWithDecoderModule, TwoRatesAreRefused) {
    const std::string path0 = writeTrack("a.wav", AudioFileType::Wav16, 2, 44100);
    const std::string path1 = writeTrack("b.wav", AudioFileType::Wav16, 2, 48000);
    EXPECT_FALSE(runTrackStages(path0, path1));
    // Each track is fine by itself, so both format lines appear before the rates are compared.
    EXPECT_THAT(recorder.logLines(),
                ElementsAre(formatLine, "Track #1: 2 channel(s), 48000 Hz, 16 bits per sample",
                            "Error: All tracks are required to have the same sample rate."));
    EXPECT_FALSE(Track0.Source);
    EXPECT_FALSE(Track1.Source);
}

TEST_F(TrackSourcesWithDecoderModule, CorruptEmptyAndMissingFilesCannotBeRead) {
    // The seed is fixed and the standard defines this generator's output, so the noise is the same
    // on every run and platform.
    std::mt19937 random(7);
    std::vector<std::uint8_t> noise(8192);
    for (std::uint8_t& byte : noise) {
        byte = static_cast<std::uint8_t>(random());
    }
    writeFileBytes(folder.file("noise.mp3"), noise);
    writeFileBytes(folder.file("empty.wav"), {});
    for (const std::string& path :
         {folder.file("noise.mp3"), folder.file("empty.wav"), folder.file("missing.ogg")}) {
        SCOPED_TRACE(path);
        recorder.clear();
        EXPECT_FALSE(runTrackStages(path));
        // The run ends at opening, before any format line, and the message is the same for noise,
        // an empty file and a missing one.
        EXPECT_THAT(recorder.logLines(), ElementsAre("Error: Could not read \"" + path + "\"."));
    }
}

} // namespace
