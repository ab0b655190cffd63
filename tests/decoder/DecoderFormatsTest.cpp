// Every input format through the real module: what it reports, that its
// length is exactly what reading delivers (cut-off files included), and that
// the samples are the file's.
#include "tests/decoder/DecoderFixtures.h"
#include "tests/decoder/LoadedDecoder.h"
#include "tests/support/TestSupport.h"

#include <sndfile.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>

using namespace veltrane::test;

namespace {

constexpr int kRate = 44100;
constexpr int kOpusRate = 48000; // the rates Opus knows do not include 44100
constexpr std::int64_t kFrameCount = 22050;

// What a row's decoded samples are compared with.
enum class Fidelity {
    Exact,   // the 16-bit samples that were written, or the start of them
    Close,   // the written signal, in time, within kLeastSnrDb
    Audible, // a signal well above silence, position unknown
};
// Lossy codecs at their default quality keep far above this on a quiet
// chord; a shifted, garbled or silent decode falls far below.
constexpr double kLeastSnrDb = 20.0;
// About -30 dBFS: every fixture's signal is louder, silence and near-silence
// are not.
constexpr double kLeastAudibleRms = 1000.0;

struct FormatCase {
    const char* name;
    std::function<std::string(const TempFolder&)> make; // writes the file, gives its path
    int channelCount;
    int sampleRate;
    std::int64_t leastLength;
    std::int64_t mostLength;
    Fidelity fidelity;
    std::int64_t writtenFrameCount = kFrameCount;
    // The decoder keeps the encoder's padding, near silence, at the end.
    bool endsInPadding = false;
};

SignalFunction signalAt(int rate) {
    return chordSignal(rate);
}

std::string written(const TempFolder& folder, const std::string& name, AudioFileType type,
                    int channelCount = 2, int rate = kRate, std::int64_t frameCount = kFrameCount) {
    const std::string path = folder.file(name);
    writeAudioFile(path, type, channelCount, rate, frameCount, signalAt(rate));
    return path;
}

std::string writtenWithSndfile(const TempFolder& folder, const std::string& name, int format) {
    const std::vector<std::int16_t> samples = signalSamples(2, kFrameCount, signalAt(kRate));
    std::vector<double> values(samples.begin(), samples.end());
    for (double& value : values) {
        value /= 32768.0; // libsndfile turns these back into exactly those samples
    }
    const std::string path = folder.file(name);
    writeSndfileDoubles(path, format, 2, kRate, values);
    return path;
}

std::string cut(std::string path, double fraction) {
    truncateFileTo(path, fraction);
    return path;
}

std::string writtenByFfmpeg(const TempFolder& folder, const std::string& name,
                            const std::string& codec) {
    const std::string path = folder.file(name);
    const std::string command =
        "ffmpeg -nostdin -loglevel error -f lavfi -i sine=frequency=440:duration=0.5 "
        "-ac 2 -ar 44100 -c:a " +
        codec + " " + path + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
        return {};
    }
    return path;
}

constexpr std::int64_t kAll = kFrameCount;
// A cut-off file keeps well under its full length and well over nothing.
constexpr std::int64_t kCutLeast = kFrameCount / 4;
constexpr std::int64_t kCutMost = kFrameCount * 4 / 5;
// Ogg pages hold up to a second of audio: a cut-off Ogg file needs several.
constexpr std::int64_t kOggFrameCount = 4 * kRate;
constexpr std::int64_t kOggCutLeast = kOggFrameCount / 4;
constexpr std::int64_t kOggCutMost = kOggFrameCount * 4 / 5;
// Without its Xing frame an MP3 keeps the encoder's delay and padding: a
// few frames of 1152 samples more.
constexpr std::int64_t kWithPadding = kFrameCount + 4 * 1152;

const FormatCase kFormatCases[] = {
    {"Wav16Stereo", [](const TempFolder& f) { return written(f, "a.wav", AudioFileType::Wav16); },
     2, kRate, kAll, kAll, Fidelity::Exact},
    {"Wav16Mono22050",
     [](const TempFolder& f) { return written(f, "a.wav", AudioFileType::Wav16, 1, 22050); }, 1,
     22050, kAll, kAll, Fidelity::Exact},
    {"Wav24", [](const TempFolder& f) { return written(f, "a.wav", AudioFileType::Wav24); }, 2,
     kRate, kAll, kAll, Fidelity::Close},
    {"Wav32", [](const TempFolder& f) { return written(f, "a.wav", AudioFileType::Wav32); }, 2,
     kRate, kAll, kAll, Fidelity::Close},
    {"WavFloat", [](const TempFolder& f) { return written(f, "a.wav", AudioFileType::WavFloat); },
     2, kRate, kAll, kAll, Fidelity::Close},
    {"WavExtensible",
     [](const TempFolder& f) {
         return writtenWithSndfile(f, "a.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16);
     },
     2, kRate, kAll, kAll, Fidelity::Exact},
    {"Rf64",
     [](const TempFolder& f) {
         return writtenWithSndfile(f, "a.wav", SF_FORMAT_RF64 | SF_FORMAT_PCM_16);
     },
     2, kRate, kAll, kAll, Fidelity::Exact},
    {"Aiff16", [](const TempFolder& f) { return written(f, "a.aiff", AudioFileType::Aiff16); }, 2,
     kRate, kAll, kAll, Fidelity::Exact},
    {"Flac16", [](const TempFolder& f) { return written(f, "a.flac", AudioFileType::Flac); }, 2,
     kRate, kAll, kAll, Fidelity::Exact},
    {"OggVorbis", [](const TempFolder& f) { return written(f, "a.ogg", AudioFileType::Ogg); }, 2,
     kRate, kAll, kAll, Fidelity::Close},
    {"Opus",
     [](const TempFolder& f) { return written(f, "a.opus", AudioFileType::Opus, 2, kOpusRate); }, 2,
     kOpusRate, kAll, kAll, Fidelity::Close},
    {"Mp3Gapless", [](const TempFolder& f) { return written(f, "a.mp3", AudioFileType::Mp3); }, 2,
     kRate, kAll, kAll, Fidelity::Close},
    {"Mp3WithId3v2Tag",
     [](const TempFolder& f) {
         std::string path = written(f, "a.mp3", AudioFileType::Mp3);
         prependBytes(path, id3v2Tag(500));
         return path;
     },
     2, kRate, kAll, kAll, Fidelity::Close},
    {"Mp3WithoutXingHeader",
     [](const TempFolder& f) {
         std::string path = written(f, "a.mp3", AudioFileType::Mp3);
         removeXingFrame(path);
         return path;
     },
     2, kRate, kAll, kWithPadding, Fidelity::Audible, kFrameCount, true},
    {"Mp3Mono22050",
     [](const TempFolder& f) { return written(f, "a.mp3", AudioFileType::Mp3, 1, 22050); }, 1,
     22050, kAll, kAll, Fidelity::Close},
    {"Mp3InsideWave",
     [](const TempFolder& f) {
         const std::string mp3 = written(f, "inner.mp3", AudioFileType::Mp3);
         wrapMp3InWave(mp3, f.file("a.wav"), 2, kRate);
         return f.file("a.wav");
     },
     2, kRate, kAll, kAll, Fidelity::Close},
    {"Mp2", [](const TempFolder& f) { return writtenByFfmpeg(f, "a.mp2", "mp2"); }, 2, kRate, kAll,
     kWithPadding, Fidelity::Audible, kFrameCount, true},
    {"CutWav16",
     [](const TempFolder& f) { return cut(written(f, "a.wav", AudioFileType::Wav16), 0.5); }, 2,
     kRate, kCutLeast, kCutMost, Fidelity::Exact},
    {"CutWavOddByteCount",
     [](const TempFolder& f) {
         std::string path = written(f, "a.wav", AudioFileType::Wav16);
         truncateFile(path, readFileBytes(path).size() / 2 + 3); // ends inside a frame
         return path;
     },
     2, kRate, kCutLeast, kCutMost, Fidelity::Exact},
    {"CutFlac",
     [](const TempFolder& f) { return cut(written(f, "a.flac", AudioFileType::Flac), 0.6); }, 2,
     kRate, kCutLeast, kCutMost, Fidelity::Exact},
    {"CutOggVorbis",
     [](const TempFolder& f) {
         return cut(written(f, "a.ogg", AudioFileType::Ogg, 2, kRate, kOggFrameCount), 0.6);
     },
     2, kRate, kOggCutLeast, kOggCutMost, Fidelity::Audible, kOggFrameCount},
    {"CutOpus",
     [](const TempFolder& f) {
         return cut(written(f, "a.opus", AudioFileType::Opus, 2, kOpusRate, kOggFrameCount), 0.6);
     },
     2, kOpusRate, kOggCutLeast, kOggCutMost, Fidelity::Audible, kOggFrameCount},
    {"CutMp3",
     [](const TempFolder& f) { return cut(written(f, "a.mp3", AudioFileType::Mp3), 0.6); }, 2,
     kRate, kCutLeast, kCutMost, Fidelity::Audible},
    {"CutMp3WithoutXingHeader",
     [](const TempFolder& f) {
         std::string path = written(f, "a.mp3", AudioFileType::Mp3);
         removeXingFrame(path);
         return cut(path, 0.6);
     },
     2, kRate, kCutLeast, kCutMost, Fidelity::Audible},
};

double rms(const std::vector<std::int16_t>& samples) {
    double sum = 0.0;
    for (std::int16_t sample : samples) {
        sum += static_cast<double>(sample) * sample;
    }
    return samples.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

double snrDb(const std::vector<std::int16_t>& expected, const std::vector<std::int16_t>& actual) {
    double signal = 0.0;
    double noise = 0.0;
    for (std::size_t i = 0; i < expected.size() && i < actual.size(); ++i) {
        const double difference = static_cast<double>(actual[i]) - expected[i];
        signal += static_cast<double>(expected[i]) * expected[i];
        noise += difference * difference;
    }
    return 10.0 * std::log10(signal / std::max(noise, 1e-9));
}

void PrintTo(const FormatCase& row, std::ostream* out) {
    *out << row.name;
}

class DecoderFormats : public testing::TestWithParam<FormatCase> {};

TEST_P(DecoderFormats, ReportsTheFileAndDeliversExactlyItsLength) {
    const FormatCase& row = GetParam();
    TempFolder folder;
    const std::string path = row.make(folder);
    if (path.empty()) {
        GTEST_SKIP() << "no encoder for " << row.name << " on this machine";
    }

    SourceFormat format;
    int length = -1;
    std::vector<std::uint8_t> streamed;
    bool opened = false;
    const std::string output = capturedOutputOf([&] {
        SourceRef source = openSource(path);
        opened = static_cast<bool>(source);
        if (opened) {
            format = formatOf(source.get());
            length = source->getLength();
            streamed = readToEnd(source.get());
        }
    });
    ASSERT_TRUE(opened);
    EXPECT_EQ(output, "");
    EXPECT_EQ(format.channelCount, row.channelCount);
    EXPECT_EQ(format.sampleRate, row.sampleRate);
    EXPECT_EQ(format.sampleFormat, audiere::SF_S16);
    EXPECT_GE(length, row.leastLength);
    EXPECT_LE(length, row.mostLength);
    const std::size_t bytesPerFrame = static_cast<std::size_t>(format.channelCount) * 2;
    EXPECT_EQ(streamed.size(), static_cast<std::size_t>(length) * bytesPerFrame);

    // The engine's way: one read of getLength() frames into a buffer of
    // exactly that size delivers them all, the same ones, and then nothing.
    SourceRef again = openSource(path);
    ASSERT_TRUE(again);
    std::vector<std::uint8_t> whole(static_cast<std::size_t>(length) * bytesPerFrame);
    EXPECT_EQ(again->read(length, whole.data()), length);
    EXPECT_EQ(whole, streamed);
    std::uint8_t spare[64];
    EXPECT_EQ(again->read(1, spare), 0);

    const std::vector<std::int16_t> samples = asSamples16(streamed);
    const std::vector<std::int16_t> original =
        signalSamples(row.channelCount, row.writtenFrameCount, signalAt(row.sampleRate));
    switch (row.fidelity) {
    case Fidelity::Exact:
        ASSERT_LE(samples.size(), original.size());
        EXPECT_TRUE(std::equal(samples.begin(), samples.end(), original.begin()));
        break;
    case Fidelity::Close:
        EXPECT_GT(snrDb(original, samples), kLeastSnrDb);
        break;
    case Fidelity::Audible:
        EXPECT_GT(rms(samples), kLeastAudibleRms);
        break;
    }
    // A length that overstates what the file holds would end in silence.
    if (!row.endsInPadding) {
        const std::size_t tailSampleCount = std::min<std::size_t>(samples.size(), 1024);
        EXPECT_GT(
            rms({samples.end() - static_cast<std::ptrdiff_t>(tailSampleCount), samples.end()}),
            kLeastAudibleRms);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, DecoderFormats, testing::ValuesIn(kFormatCases),
                         [](const testing::TestParamInfo<FormatCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
