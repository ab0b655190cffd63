// Damaged and cut-off files through the real module: a damaged MPEG frame
// costs at most that frame, decoding goes on after it, the length is what
// reading delivers, nothing is printed, and reading again after reset() or
// setPosition() gives the same frames as the first read.
#include "tests/decoder/DecoderFixtures.h"
#include "tests/decoder/LoadedDecoder.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace veltrane::test;

namespace {

constexpr int kRate = 44100;
constexpr std::int64_t kFrameCount = 3 * kRate;
constexpr std::int64_t kMpegFrameSamples = 1152;
// About -30 dBFS: the chord is louder everywhere, silence is not.
constexpr double kLeastAudibleRms = 1000.0;
// Stretches checked for silence, and how many may be skipped at the end
// (a lossy encoder's padding, a cut inside the last block).
constexpr std::size_t kBlockFrameCount = 2048;

std::string writtenMp3(const TempFolder& folder, const std::string& name, int channelCount = 2,
                       int rate = kRate) {
    const std::string path = folder.file(name);
    writeAudioFile(path, AudioFileType::Mp3, channelCount, rate, kFrameCount, chordSignal(rate));
    return path;
}

// Changes the MP3 at path: the frame that starts at fraction of the file
// (never its first, the Xing frame) is handed to damage with its offset.
std::string damagedMp3(const TempFolder& folder, double fraction,
                       const std::function<void(std::vector<std::uint8_t>&, std::size_t)>& damage) {
    const std::string path = writtenMp3(folder, "a.mp3");
    std::vector<std::uint8_t> bytes = readFileBytes(path);
    const std::vector<std::size_t> frames = mpegFrameOffsets(bytes);
    const auto index = std::clamp<std::size_t>(
        static_cast<std::size_t>(fraction * static_cast<double>(frames.size())), 1,
        frames.size() - 2);
    damage(bytes, frames[index]);
    writeFileBytes(path, bytes);
    return path;
}

// Bytes that look a little like MPEG audio: sync-like 0xFF bytes among noise.
std::vector<std::uint8_t> junk(std::size_t byteCount) {
    std::vector<std::uint8_t> bytes(byteCount);
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < byteCount; ++i) {
        state = state * 1103515245 + 12345;
        bytes[i] = i % 97 == 0 ? 0xFF : static_cast<std::uint8_t>(state >> 16);
    }
    return bytes;
}

// A whole frame of another MP3 (the tenth, past its encoder's start-up).
std::vector<std::uint8_t> foreignFrame(const TempFolder& folder, int channelCount, int rate) {
    const std::vector<std::uint8_t> bytes =
        readFileBytes(writtenMp3(folder, "foreign.mp3", channelCount, rate));
    const std::vector<std::size_t> frames = mpegFrameOffsets(bytes);
    return {bytes.begin() + static_cast<std::ptrdiff_t>(frames[10]),
            bytes.begin() + static_cast<std::ptrdiff_t>(frames[11])};
}

using Damage = std::function<void(const TempFolder&, std::vector<std::uint8_t>&, std::size_t)>;

const Damage kRateBitsChanged = [](const TempFolder&, std::vector<std::uint8_t>& bytes,
                                   std::size_t frame) { bytes[frame + 2] ^= 0x04; };
const Damage kModeSetToMono = [](const TempFolder&, std::vector<std::uint8_t>& bytes,
                                 std::size_t frame) { bytes[frame + 3] |= 0xC0; };
const Damage kHeaderZeroed = [](const TempFolder&, std::vector<std::uint8_t>& bytes,
                                std::size_t frame) {
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(frame), 4, 0);
};
const Damage kBodyGarbled = [](const TempFolder&, std::vector<std::uint8_t>& bytes,
                               std::size_t frame) {
    const std::vector<std::uint8_t> noise = junk(300);
    std::copy(noise.begin(), noise.end(), bytes.begin() + static_cast<std::ptrdiff_t>(frame + 4));
};
const Damage kJunkInserted = [](const TempFolder&, std::vector<std::uint8_t>& bytes,
                                std::size_t frame) {
    const std::vector<std::uint8_t> noise = junk(1500);
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(frame), noise.begin(), noise.end());
};
const Damage kFrameAt48000Inserted = [](const TempFolder& folder, std::vector<std::uint8_t>& bytes,
                                        std::size_t frame) {
    const std::vector<std::uint8_t> other = foreignFrame(folder, 2, 48000);
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(frame), other.begin(), other.end());
};
const Damage kMonoFrameInserted = [](const TempFolder& folder, std::vector<std::uint8_t>& bytes,
                                     std::size_t frame) {
    const std::vector<std::uint8_t> other = foreignFrame(folder, 1, kRate);
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(frame), other.begin(), other.end());
};

struct DamageCase {
    std::string name;
    std::function<std::string(const TempFolder&)> make; // writes the file, gives its path
    int sampleRate;
    std::int64_t leastLength;
    std::int64_t mostLength;
};

void PrintTo(const DamageCase& row, std::ostream* out) {
    *out << row.name;
}

std::vector<DamageCase> damageCases() {
    std::vector<DamageCase> cases;
    const struct {
        const char* name;
        Damage damage;
        int lostFrames; // MPEG frames the damage may cost
    } damages[] = {
        {"RateBitsChanged", kRateBitsChanged, 1},
        {"ModeSetToMono", kModeSetToMono, 1},
        {"HeaderZeroed", kHeaderZeroed, 1},
        // Its bit reservoir is gone too: the next frame may sound wrong,
        // but it is delivered.
        {"BodyGarbled", kBodyGarbled, 1},
        {"JunkInserted", kJunkInserted, 0},
        {"FrameAt48000Inserted", kFrameAt48000Inserted, 0},
        {"MonoFrameInserted", kMonoFrameInserted, 0},
    };
    const struct {
        const char* name;
        double fraction;
    } places[] = {{"Early", 0.05}, {"Middle", 0.5}, {"Late", 0.9}};
    for (const auto& damage : damages) {
        for (const auto& place : places) {
            cases.push_back(
                {std::string(damage.name) + place.name,
                 [damage = damage.damage, fraction = place.fraction](const TempFolder& folder) {
                     return damagedMp3(folder, fraction,
                                       [&](std::vector<std::uint8_t>& bytes, std::size_t frame) {
                                           damage(folder, bytes, frame);
                                       });
                 },
                 kRate,
                 // At most the lost frames, and the encoder's
                 // padding kept when the end no longer matches
                 // what the Xing frame says.
                 kFrameCount - damage.lostFrames * kMpegFrameSamples,
                 kFrameCount + kMpegFrameSamples});
        }
    }
    // A stream of half-length frames (MPEG-2) with a full-length one inside:
    // the frame must never reach the library's smaller output buffer.
    cases.push_back({"Mp3At22050WithFrameAt44100Inserted",
                     [](const TempFolder& folder) {
                         const std::string path = writtenMp3(folder, "a.mp3", 2, 22050);
                         std::vector<std::uint8_t> bytes = readFileBytes(path);
                         const std::vector<std::uint8_t> other = foreignFrame(folder, 2, kRate);
                         const std::size_t at = mpegFrameOffsets(bytes)[40];
                         bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                      other.begin(), other.end());
                         writeFileBytes(path, bytes);
                         return path;
                     },
                     22050, kFrameCount, kFrameCount + kMpegFrameSamples});
    // A tag that states no length, then junk before the first frame.
    cases.push_back({"Mp3AfterId3v2TagOfLengthZeroAndJunk",
                     [](const TempFolder& folder) {
                         const std::string path = writtenMp3(folder, "a.mp3");
                         std::vector<std::uint8_t> bytes{'I', 'D', '3', 4, 0, 0, 0, 0, 0, 0};
                         const std::vector<std::uint8_t> noise = junk(60);
                         bytes.insert(bytes.end(), noise.begin(), noise.end());
                         const std::vector<std::uint8_t> mp3 = readFileBytes(path);
                         bytes.insert(bytes.end(), mp3.begin(), mp3.end());
                         writeFileBytes(path, bytes);
                         return path;
                     },
                     kRate, kFrameCount, kFrameCount});
    // MP3 in a WAVE file behind zero bytes: still MPEG audio, never handed to
    // libsndfile's own MPEG decoder, which prints.
    cases.push_back({"Mp3InsideWaveAfterZeroBytes",
                     [](const TempFolder& folder) {
                         wrapMp3InWave(writtenMp3(folder, "inner.mp3"), folder.file("a.wav"), 2,
                                       kRate);
                         prependBytes(folder.file("a.wav"), std::vector<std::uint8_t>(4, 0));
                         return folder.file("a.wav");
                     },
                     kRate, kFrameCount, kFrameCount});
    // Cut-off and damaged files of the codecs that libsndfile decodes. Ogg
    // pages hold a second or more, so Ogg files are longer. libsndfile stops
    // at a damaged FLAC frame or Ogg page: the length then ends there too.
    const struct {
        const char* name;
        AudioFileType type;
        std::int64_t frameCount;
        double cutSlack; // of the length, a cut may cost beyond its bytes
    } codecs[] = {
        {"Flac", AudioFileType::Flac, kFrameCount, 0.25},
        {"Ogg", AudioFileType::Ogg, 8 * kRate, 0.3},
    };
    for (const auto& [name, type, frameCount, cutSlack] : codecs) {
        const auto written = [type, frameCount](const TempFolder& folder) {
            const std::string path = folder.file("a");
            writeAudioFile(path, type, 2, kRate, frameCount, chordSignal(kRate));
            return path;
        };
        for (const double fraction : {0.3, 0.6, 0.95}) {
            cases.push_back(
                {std::string("Cut") + name + std::to_string(static_cast<int>(fraction * 100)),
                 [written, fraction](const TempFolder& folder) {
                     const std::string path = written(folder);
                     truncateFileTo(path, fraction);
                     return path;
                 },
                 kRate, static_cast<std::int64_t>(frameCount * (fraction - cutSlack)),
                 static_cast<std::int64_t>(frameCount * (fraction + 0.1))});
        }
        cases.push_back(
            {std::string("Garbled") + name + "Middle",
             [written](const TempFolder& folder) {
                 const std::string path = written(folder);
                 std::vector<std::uint8_t> bytes = readFileBytes(path);
                 const std::vector<std::uint8_t> noise = junk(2000);
                 std::copy(noise.begin(), noise.end(),
                           bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2));
                 writeFileBytes(path, bytes);
                 return path;
             },
             kRate, static_cast<std::int64_t>(frameCount * (0.5 - cutSlack)), frameCount});
    }
    return cases;
}

double rms(const std::int16_t* samples, std::size_t count) {
    double sum = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        sum += static_cast<double>(samples[i]) * samples[i];
    }
    return count == 0 ? 0.0 : std::sqrt(sum / static_cast<double>(count));
}

class DecoderDamage : public testing::TestWithParam<DamageCase> {};

TEST_P(DecoderDamage, DecodesAllThatIsLeftWithAnExactLengthAndRepeatableReads) {
    const DamageCase& row = GetParam();
    TempFolder folder;
    const std::string path = row.make(folder);

    int length = -1;
    SourceFormat format;
    std::vector<std::int16_t> first;
    std::vector<std::int16_t> afterReset;
    std::vector<std::int16_t> fromThird;
    std::vector<std::int16_t> fromMiddle;
    std::vector<std::int16_t> again;
    bool opened = false;
    const std::string output = capturedOutputOf([&] {
        SourceRef source = openSource(path);
        opened = static_cast<bool>(source);
        if (!opened) {
            return;
        }
        format = formatOf(source.get());
        length = source->getLength();
        first = asSamples16(readToEnd(source.get(), 1000));
        source->reset();
        afterReset = asSamples16(readToEnd(source.get(), 4096));
        source->setPosition(length / 3);
        fromThird = asSamples16(readToEnd(source.get()));
        // Backwards after forwards, into the damage and past it.
        source->setPosition(length / 2);
        fromMiddle = asSamples16(readToEnd(source.get()));
        source->setPosition(length / 4);
        source->setPosition(length / 3);
        again = asSamples16(readToEnd(source.get()));
    });
    ASSERT_TRUE(opened);
    EXPECT_EQ(output, "");
    EXPECT_EQ(format.channelCount, 2);
    EXPECT_EQ(format.sampleRate, row.sampleRate);
    RecordProperty("length", length);
    EXPECT_GE(length, row.leastLength);
    EXPECT_LE(length, row.mostLength);
    ASSERT_EQ(first.size(), static_cast<std::size_t>(length) * 2);

    EXPECT_TRUE(afterReset == first);
    const auto samplesFrom = [&](int frame) {
        return std::vector<std::int16_t>(first.begin() + static_cast<std::ptrdiff_t>(frame) * 2,
                                         first.end());
    };
    EXPECT_TRUE(fromThird == samplesFrom(length / 3));
    EXPECT_TRUE(fromMiddle == samplesFrom(length / 2));
    EXPECT_TRUE(again == samplesFrom(length / 3));

    // Nothing is filled with silence: every stretch is the chord, but the
    // last one or two (a cut inside them, or the encoder's padding).
    const std::size_t blockSampleCount = kBlockFrameCount * 2;
    for (std::size_t start = 0; start + 3 * blockSampleCount <= first.size();
         start += blockSampleCount) {
        ASSERT_GT(rms(first.data() + start, blockSampleCount), kLeastAudibleRms)
            << "silent from frame " << start / 2 << " of " << length;
    }
}

INSTANTIATE_TEST_SUITE_P(Damage, DecoderDamage, testing::ValuesIn(damageCases()),
                         [](const testing::TestParamInfo<DamageCase>& info) {
                             return info.param.name;
                         });

} // namespace
