// How the module turns stored samples into the ones it delivers: 16-bit for
// everything wider (scaled, rounded half up, clipped, never normalised) and
// unsigned bytes for 8-bit PCM.
#include "tests/decoder/DecoderFixtures.h"
#include "tests/decoder/LoadedDecoder.h"
#include "tests/support/TestSupport.h"

#include <sndfile.h>

#include <gtest/gtest.h>

#include <climits>

using namespace veltrane::test;

namespace {

constexpr int kRate = 44100;

// Opens, checks and drains a mono source in one step. A failed open is recorded with ADD_FAILURE,
// because the ASSERT macros return void and cannot be used in a function that returns a value. The
// empty result then fails the caller's comparison as well.
std::vector<std::int16_t> decodeMono16(const std::string& path) {
    SourceRef source = openSource(path);
    if (!source) {
        ADD_FAILURE() << "cannot open " << path;
        return {};
    }
    const SourceFormat format = formatOf(source.get());
    // Both checks are EXPECTs, so a wrong format is recorded and the samples are still read and
    // compared.
    EXPECT_EQ(format.channelCount, 1);
    EXPECT_EQ(format.sampleFormat, audiere::SF_S16);
    return asSamples16(readToEnd(source.get()));
}

TEST(DecoderSamples, FloatIsScaledBy32768RoundedAndClippedButNeverNormalised) {
    TempFolder folder;
    const std::string path = folder.file("float.wav");
    // The file's peak is 1.5: normalising would scale everything by 1/1.5.
    writeSndfileDoubles(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, kRate,
                        {0.0, 0.5, -0.5, 0.25, 1.0, -1.0, 1.5, -1.5, 1.5 / 32768, -1.5 / 32768,
                         0.49 / 32768, -0.51 / 32768});
    // Half up means floor(x + 0.5): 1.5 gives 2, but -1.5 gives -1 and -0.51 gives -1. Full scale
    // is uneven: 1.0 becomes 32768 and is clipped to 32767, while -1.0 fits as -32768.
    EXPECT_EQ(decodeMono16(path), (std::vector<std::int16_t>{0, 16384, -16384, 8192, 32767, -32768,
                                                             32767, -32768, 2, -1, 0, -1}));
}

struct WideIntegerCase {
    const char* name;
    int sndfileFormat;
    std::vector<std::int32_t> stored; // left-aligned in 32 bits, as libsndfile takes them
    std::vector<std::int16_t> expected;
};

// Moves a 24-bit value to the top of 32 bits, so -0x800000 becomes INT_MIN. It multiplies because
// shifting a negative value left was undefined before C++20.
constexpr std::int32_t to24(std::int32_t sample) {
    return sample * 256;
}

// One 16-bit step is 256 in 24-bit units and 0x10000 in 32-bit units, so the ties lie at 128 and
// 0x8000. For example, 128 rounds to 1, 127 to 0, -128 to 0 and -129 to -1. 0x7FFFFF would round
// up to 32768 and must be clipped.
const WideIntegerCase kWideIntegerCases[] = {
    {"Pcm24KeepsTopBitsRoundedHalfUpAndClipped",
     SF_FORMAT_WAV | SF_FORMAT_PCM_24,
     {to24(0x7FFFFF), to24(-0x800000), to24(128), to24(127), to24(-128), to24(-129), to24(0x123456),
      to24(0x1234C0), to24(0x123480)},
     {32767, -32768, 1, 0, 0, -1, 0x1234, 0x1235, 0x1235}},
    {"Pcm32KeepsTopBitsRoundedHalfUpAndClipped",
     SF_FORMAT_WAV | SF_FORMAT_PCM_32,
     {INT_MAX, INT_MIN, 0x8000, 0x7FFF, -0x8000, -0x8001, 0x12345678},
     {32767, -32768, 1, 0, 0, -1, 0x1234}},
    {"Flac24LikeWav24",
     SF_FORMAT_FLAC | SF_FORMAT_PCM_24,
     {to24(0x7FFFFF), to24(128), to24(-129), to24(0x1234C0)},
     {32767, 1, -1, 0x1235}},
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const WideIntegerCase& row, std::ostream* out) {
    *out << row.name;
}

class DecoderWideIntegers : public testing::TestWithParam<WideIntegerCase> {};

TEST_P(DecoderWideIntegers, BecomeSixteenBitSamples) {
    const WideIntegerCase& row = GetParam();
    TempFolder folder;
    // The name has no extension, so it gives no hint of whether the file is WAV or FLAC.
    const std::string path = folder.file("wide");
    writeSndfileInts(path, row.sndfileFormat, 1, kRate, row.stored);
    EXPECT_EQ(decodeMono16(path), row.expected);
}

INSTANTIATE_TEST_SUITE_P(Samples, DecoderWideIntegers, testing::ValuesIn(kWideIntegerCases),
                         [](const testing::TestParamInfo<WideIntegerCase>& info) {
                             // This becomes the test name suffix, so the names in the table must
                             // be unique and use only letters, digits and underscores.
                             return std::string(info.param.name);
                         });

struct EightBitCase {
    const char* name;
    int sndfileFormat;
};

const EightBitCase kEightBitCases[] = {
    {"UnsignedWav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8},
    {"SignedAiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_S8},
};

void PrintTo(const EightBitCase& row, std::ostream* out) {
    *out << row.name;
}

class DecoderEightBit : public testing::TestWithParam<EightBitCase> {};

TEST_P(DecoderEightBit, IsReportedAndDeliveredAsUnsignedBytes) {
    TempFolder folder;
    const std::string path = folder.file("eight");
    // -128, 0, 127 and 1 in the top byte: stored as they are (signed) or
    // plus 128 (unsigned), and delivered plus 128 either way.
    writeSndfileInts(path, GetParam().sndfileFormat, 2, kRate,
                     {INT_MIN, 0, 127 << 24, 1 << 24, 0, 0});
    SourceRef source = openSource(path);
    // An ASSERT is needed here, since formatOf() would call through a null source.
    ASSERT_TRUE(source);
    const SourceFormat format = formatOf(source.get());
    EXPECT_EQ(format.sampleFormat, audiere::SF_U8);
    EXPECT_EQ(decoder().AdrGetSampleSize(format.sampleFormat), 1);
    EXPECT_EQ(format.channelCount, 2);
    // Six interleaved samples in two channels make three frames; the length counts frames, not
    // samples or bytes.
    EXPECT_EQ(source->getLength(), 3);
    EXPECT_EQ(readToEnd(source.get()), (std::vector<std::uint8_t>{0, 128, 255, 129, 128, 128}));
}

INSTANTIATE_TEST_SUITE_P(Samples, DecoderEightBit, testing::ValuesIn(kEightBitCases),
                         [](const testing::TestParamInfo<EightBitCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(DecoderSamples, EightBitWavDeliversItsStoredBytes) {
    TempFolder folder;
    const std::string path = folder.file("eight.wav");
    writeAudioFile(path, AudioFileType::Wav8, 2, kRate, 1000, chordSignal(kRate));
    SourceRef source = openSource(path);
    ASSERT_TRUE(source);
    // The expected bytes come from the file itself. 8-bit WAV is already unsigned, so the data
    // chunk must come through with no offset applied.
    EXPECT_EQ(readToEnd(source.get()), waveDataChunk(readFileBytes(path)));
}

} // namespace
