// Real input files of every kind through both real modules into XA files,
// read back and decoded again.
#include "engine/Audiere.h"
#include "engine/ConversionRun.h"
#include "engine/IMAHeader.h"
#include "tests/run/RealModulesTest.h"
#include "tests/run/XAFileReader.h"
#include "tests/support/RunFixtures.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

using namespace veltrane;
using namespace veltrane::test;

namespace {

// The inputs last half a second: 22050 stereo frames are 44100 16-bit samples, so a WAV input
// fills a PCM track with 88200 bytes.
constexpr int rate = 44100;
constexpr std::int64_t frameCount = 22050;
// ADPCM on a quiet chord keeps well above this; silence or garbage falls far below.
constexpr double leastAdpcmSnrDb = 20.0;

enum class Input { Wav, TaggedMp3, Ogg };

const char* nameOf(Input input) {
    switch (input) {
    case Input::Wav:
        return "WAV";
    case Input::TaggedMp3:
        return "MP3 with an ID3v2 tag";
    case Input::Ogg:
        return "Ogg";
    }
    return "?";
}

std::string makeInput(const TempFolder& folder, const std::string& stem, Input input,
                      const SignalFunction& signal) {
    switch (input) {
    case Input::Wav: {
        const std::string path = folder.file(stem + ".wav");
        writeAudioFile(path, AudioFileType::Wav16, 2, rate, frameCount, signal);
        return path;
    }
    case Input::TaggedMp3: {
        const std::string path = folder.file(stem + ".mp3");
        writeAudioFile(path, AudioFileType::Mp3, 2, rate, frameCount, signal);
        // The tag has to come before the audio, so the finished MP3 is read back, appended to the
        // tag and written again under the same path.
        std::vector<std::uint8_t> bytes = id3v2Tag(300);
        const std::vector<std::uint8_t> audio = readFileBytes(path);
        bytes.insert(bytes.end(), audio.begin(), audio.end());
        writeFileBytes(path, bytes);
        return path;
    }
    case Input::Ogg: {
        const std::string path = folder.file(stem + ".ogg");
        writeAudioFile(path, AudioFileType::Ogg, 2, rate, frameCount, signal);
        return path;
    }
    }
    return {};
}

// Every frame of the file as the decoder module delivers it.
std::vector<std::uint8_t> decodedBytes(const std::string& path) {
    audiere::SampleSource* source =
        veltrane::AdrOpenSampleSource(path.c_str(), audiere::FF_AUTODETECT);
    if (source == nullptr) {
        throw std::runtime_error("the decoder cannot open " + path);
    }
    // This reference is held until unref() below. The source must not be touched after that, so
    // the samples go into a buffer that the function owns.
    source->ref();
    int channels = 0;
    int sampleRate = 0;
    audiere::SampleFormat format{};
    source->getFormat(channels, sampleRate, format);
    const int frames = source->getLength();
    // Two bytes are reserved for each sample: 22050 stereo frames give 22050 * 2 * 2 = 88200
    // bytes. The cast comes first so that the whole product is computed in size_t, not int.
    std::vector<std::uint8_t> bytes(static_cast<size_t>(frames) * channels * 2);
    source->read(frames, bytes.data());
    source->unref();
    return bytes;
}

// A compressor manager for decoding, released when it goes.
class Decompressor {
public:
    // The block size of 2048 must match the BlockSize that compressed files carry, or the codes
    // would be split at the wrong places.
    Decompressor()
        : handle_(IMAManagerEntries().GetIMAManager(2048, 0, 2, IMAManagerGUID.data())) {}
    // A negative handle is a failure result, not a manager, so there is nothing to release.
    ~Decompressor() {
        if (handle_ >= 0) {
            IMAManagerEntries().ReleaseIMAManager(handle_);
        }
    }
    // A copy would hold the same handle, and the manager would be released twice.
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;

    // S: the 16-bit samples that one 2048-byte block stands for.
    std::int32_t samplesPerBlock() const {
        return IMAManagerEntries().IMAGetDecompSizeBySize(handle_, 2048);
    }
    // Loads the codes, asks for the decompressed size, decompresses and unloads, in that order,
    // because the size and the samples belong to the codes loaded last. The size counts 16-bit
    // samples; a negative result becomes an empty vector. Unloading leaves the manager free for
    // the next track.
    std::vector<std::int16_t> decompress(const std::vector<std::uint8_t>& codes) const {
        const auto& ima = IMAManagerEntries();
        ima.IMALoadCodes(handle_, codes.data(), static_cast<std::int32_t>(codes.size()));
        std::vector<std::int16_t> samples(
            static_cast<size_t>(std::max(0, ima.IMAGetDecompressedSize(handle_))));
        ima.IMADecompress(handle_, samples.data());
        ima.IMAUnloadCodes(handle_);
        return samples;
    }
    bool isValid() const { return handle_ >= 0; }

private:
    std::int32_t handle_;
};

// Ratio of signal energy to error energy in decibels. An error energy of one hundredth of the
// signal's gives 10 * log10(100) = 20 dB, while decoding to silence makes both equal and gives 0
// dB. The floor of 1.0 keeps identical inputs from dividing by zero. A shorter decoded vector
// makes at() throw; extra samples at its end are ignored.
double snrDb(const std::vector<std::int16_t>& reference, const std::vector<std::int16_t>& decoded) {
    double signal = 0;
    double noise = 0;
    for (size_t i = 0; i < reference.size(); ++i) {
        signal += static_cast<double>(reference[i]) * reference[i];
        const double difference = static_cast<double>(reference[i]) - decoded.at(i);
        noise += difference * difference;
    }
    return 10 * std::log10(signal / std::max(noise, 1.0));
}

// One row of the test table. The position in inputs is the track number, and there may be one or
// two entries, since the test has two signals and the run takes two paths.
struct Case {
    std::vector<Input> inputs;
    bool compress;
    TGame game;
};

std::string describe(const Case& row) {
    std::string text;
    for (Input input : row.inputs) {
        text += std::string(text.empty() ? "" : " and ") + nameOf(input);
    }
    return text + (row.compress ? ", compressed" : ", PCM") +
           (row.game == gmDriv3r ? ", Driv3r" : ", Driver Parallel Lines");
}

class ConversionEndToEndTest : public RealModulesTest {
protected:
    TempFolder folder;
    LogRecorder log;
};

TEST_F(ConversionEndToEndTest, ConvertsEveryInputKindAndTheAudioDecodesBack) {
    const Case cases[] = {
        {{Input::Wav}, false, gmDriv3r},
        {{Input::Wav, Input::TaggedMp3}, false, gmDriverParallelLines},
        {{Input::Ogg, Input::Wav}, true, gmDriv3r},
        {{Input::TaggedMp3}, true, gmDriverParallelLines},
        {{Input::Ogg, Input::TaggedMp3}, true, gmDriverParallelLines},
    };
    // Track 1 gets the chord inverted, scaled to 0.6 and with its channels exchanged, so a run
    // that mixed up the two tracks would not pass the comparisons below.
    const SignalFunction signals[] = {chordSignal(rate), [](std::int64_t frame, int channel) {
                                          return -0.6 * chordSignal(rate)(frame, 1 - channel);
                                      }};
    // One manager serves all rows. As a local of the test body it is released before the fixture
    // is torn down.
    const Decompressor decompressor;
    ASSERT_TRUE(decompressor.isValid());
    const std::int32_t samplesPerBlock = decompressor.samplesPerBlock();
    // The value divides the rate and the sample counts below, so the test stops here if it is zero
    // or negative.
    ASSERT_GT(samplesPerBlock, 0);
    // Compressed files carry the multiple of S nearest to the input rate, so that a second of
    // sound fills whole blocks. With S = 4082, 44100 / 4082 is about 10.8, which rounds to 11 and
    // gives 44902.
    const auto fittedRate = static_cast<std::int32_t>(
        samplesPerBlock * std::nearbyint(static_cast<double>(rate) / samplesPerBlock));

    int caseNumber = 0;
    for (const Case& row : cases) {
        SCOPED_TRACE(describe(row));
        // The rows share one folder, so the number keeps their files apart: the second row uses
        // case2-track0.wav, case2-track1.mp3 and case2.xa.
        const std::string stem = "case" + std::to_string(++caseNumber);
        std::vector<std::string> paths;
        for (size_t track = 0; track < row.inputs.size(); ++track) {
            paths.push_back(makeInput(folder, stem + "-track" + std::to_string(track),
                                      row.inputs[track], signals[track]));
        }
        const std::string xaPath = folder.file(stem + ".xa");
        log.lines.clear();

        ASSERT_EQ(
            runOnDisk(
                {xaPath, paths[0], paths.size() > 1 ? paths[1] : "", row.compress, row.game, {}}),
            ConversionOutcome::Written)
            << ::testing::PrintToString(log.lines);

        const XAFile xa = readXAFile(xaPath);
        const TXAHeader& header = xa.header;
        EXPECT_EQ(header.Magic, magicOf(row.game));
        EXPECT_EQ(header.FixedTwo, 2);
        EXPECT_EQ(header.Track0Offset, 2048);
        const bool hasTrack1 = paths.size() > 1;
        EXPECT_EQ(header.Track1Offset, hasTrack1 ? track1OffsetAfter(header.Track0Size) : 0);
        if (!hasTrack1) {
            EXPECT_EQ(header.Track1Size, 0);
        }
        // The file must end with the last byte of its last track, without padding. A single WAV
        // track stored as PCM ends at 2048 + 88200 = 90248.
        const std::int64_t end = hasTrack1 ? header.Track1Offset + header.Track1Size
                                           : header.Track0Offset + header.Track0Size;
        EXPECT_EQ(static_cast<std::int64_t>(xa.bytes.size()), end);

        const std::vector<std::uint8_t> tracks[] = {
            xa.track0(), hasTrack1 ? xa.track1() : std::vector<std::uint8_t>{}};
        if (!row.compress) {
            EXPECT_EQ(header.Compressed, 0);
            EXPECT_EQ(header.BlockSize, 0);
            EXPECT_EQ(header.SampleRate, rate);
            EXPECT_EQ(header.StreamRate, rate * 8);
            for (size_t track = 0; track < paths.size(); ++track) {
                SCOPED_TRACE("track " + std::to_string(track));
                // MP3 and Ogg lose detail, so the track is compared with what the decoder makes of
                // the input file, not with the generated signal.
                EXPECT_EQ(tracks[track], decodedBytes(paths[track]));
                // WAV keeps the samples exactly, so here the generated signal is a second
                // reference, one that does not depend on the decoder module.
                if (row.inputs[track] == Input::Wav) {
                    EXPECT_EQ(tracks[track],
                              pcmBytes(signalSamples(2, frameCount, signals[track])));
                }
            }
            continue;
        }
        EXPECT_EQ(header.Compressed, 1);
        EXPECT_EQ(header.BlockSize, 2048);
        EXPECT_EQ(header.SampleRate, fittedRate);
        // The quotient is the whole number of S in the fitted rate: for S = 4082 it is 11, giving
        // 90112. The expected value is the same for one track and for two.
        EXPECT_EQ(header.StreamRate, fittedRate / samplesPerBlock * 8192);
        for (size_t track = 0; track < paths.size(); ++track) {
            SCOPED_TRACE("track " + std::to_string(track));
            // Every frame is kept; the last block is padded with silence.
            std::vector<std::int16_t> reference = pcmSamples(decodedBytes(paths[track]));
            // Rounds up to whole blocks, counting the samples of both channels. With S = 4082,
            // 44100 samples need 11 blocks, or 22528 bytes, and the reference grows by 802 zeros
            // to 44902. The count starts from the decoded length because a lossy format need not
            // return exactly 22050 frames.
            const std::size_t blockCount =
                (reference.size() + samplesPerBlock - 1) / samplesPerBlock;
            EXPECT_EQ(tracks[track].size(), blockCount * 2048);
            reference.resize(blockCount * samplesPerBlock, 0);
            const std::vector<std::int16_t> decoded = decompressor.decompress(tracks[track]);
            // Equal lengths are required before snrDb, which reads a decoded sample for each
            // reference sample.
            ASSERT_EQ(decoded.size(), reference.size());
            EXPECT_GT(snrDb(reference, decoded), leastAdpcmSnrDb);
        }
    }
}

} // namespace
