// How the module tells formats apart: by content alone, never by name; what
// it refuses, and that refusing never prints anything or hangs.
#include "tests/decoder/DecoderFixtures.h"
#include "tests/decoder/LoadedDecoder.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#ifndef _WIN32
#include <sys/stat.h>
#endif

using namespace veltrane::test;

namespace {

constexpr int kRate = 44100;
// A tenth of a second at kRate. It is no multiple of the 1152 samples in an MPEG frame: 4410
// samples need four frames, which hold 4608, so an exact length for an MP3 shows that the padding
// was left out.
constexpr std::int64_t kFrameCount = 4410;

// The type alone decides what is written; the name only forms the path, so a caller may pair a
// name with content that contradicts it.
std::string written(const TempFolder& folder, const std::string& name, AudioFileType type) {
    const std::string path = folder.file(name);
    writeAudioFile(path, type, 2, kRate, kFrameCount, chordSignal(kRate));
    return path;
}

// The same seed gives the same bytes on every run and platform, since the output of std::mt19937
// is fixed by the standard, so a failing case can be repeated. The cast keeps the low eight bits
// of each 32-bit value.
std::vector<std::uint8_t> randomBytes(std::size_t byteCount, unsigned seed) {
    std::mt19937 generator(seed);
    std::vector<std::uint8_t> bytes(byteCount);
    for (std::uint8_t& byte : bytes) {
        byte = static_cast<std::uint8_t>(generator());
    }
    return bytes;
}

// Gives the path back so that a row of kBadInputCases can build its file in one expression.
std::string withBytes(const TempFolder& folder, const std::string& name,
                      const std::vector<std::uint8_t>& bytes) {
    const std::string path = folder.file(name);
    writeFileBytes(path, bytes);
    return path;
}

// Shortens the file in place and hands the same path on, so it can wrap a call of written(). The
// length counts bytes from the start of the file, not audio frames.
std::string cutTo(std::string path, std::size_t byteLength) {
    truncateFile(path, byteLength);
    return path;
}

TEST(DecoderDetection, IgnoresTheFileName) {
    TempFolder folder;
    // Four of the names claim a format other than the content, and one has no extension at all, so
    // choosing by name would fail here.
    const struct {
        std::string path;
        AudioFileType type;
    } files[] = {
        {folder.file("wave.mp3"), AudioFileType::Wav16},
        {folder.file("mpeg.wav"), AudioFileType::Mp3},
        {folder.file("flac.ogg"), AudioFileType::Flac},
        {folder.file("vorbis-without-extension"), AudioFileType::Ogg},
        {folder.file("aiff.flac"), AudioFileType::Aiff16},
    };
    // Made from the same signal, channel count and length as the files below, so it is what a
    // lossless format has to give back sample for sample.
    const std::vector<std::int16_t> original = signalSamples(2, kFrameCount, chordSignal(kRate));
    for (const auto& file : files) {
        writeAudioFile(file.path, file.type, 2, kRate, kFrameCount, chordSignal(kRate));
        SourceRef source = openSource(file.path);
        // Must stop the test on failure, because the lines after it call through source.
        ASSERT_TRUE(source) << file.path;
        EXPECT_EQ(source->getLength(), kFrameCount) << file.path;
        const std::vector<std::int16_t> samples = asSamples16(readToEnd(source.get()));
        // MP3 and Vorbis are lossy and cannot match the original exactly, so for them only the
        // length is checked.
        if (file.type == AudioFileType::Wav16 || file.type == AudioFileType::Flac ||
            file.type == AudioFileType::Aiff16) {
            EXPECT_EQ(samples, original) << file.path;
        }
    }
}

TEST(DecoderDetection, AGivenFileFormatAcceptsOnlyThatFormat) {
    TempFolder folder;
    const std::string wav = written(folder, "a.wav", AudioFileType::Wav16);
    const std::string mp3 = written(folder, "a.mp3", AudioFileType::Mp3);
    const std::string ogg = written(folder, "a.ogg", AudioFileType::Ogg);
    const std::string flac = written(folder, "a.flac", AudioFileType::Flac);
    const std::string aiff = written(folder, "a.aiff", AudioFileType::Aiff16);
    // Each file opens under its own format. The other rows ask for a format that the content does
    // not have and must be refused, though the same file opens in an earlier row. The paths are
    // references to the strings above, which outlive the table.
    const struct {
        const std::string& path;
        audiere::FileFormat format;
        bool opens;
    } cases[] = {
        {wav, audiere::FF_WAV, true},   {mp3, audiere::FF_MP3, true},
        {ogg, audiere::FF_OGG, true},   {flac, audiere::FF_FLAC, true},
        {aiff, audiere::FF_AIFF, true}, {wav, audiere::FF_MP3, false},
        {mp3, audiere::FF_WAV, false},  {flac, audiere::FF_OGG, false},
        {wav, audiere::FF_MOD, false},  {wav, audiere::FF_SPEEX, false},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(static_cast<bool>(openSource(row.path, row.format)), row.opens)
            << row.path << " as format " << row.format;
    }
}

// One input that must be refused. make runs inside the test, with that test's own folder, so
// building the table creates no files.
struct BadInputCase {
    const char* name;
    std::function<std::string(const TempFolder&)> make;
    // Null means that the row runs everywhere; rows that leave it out get null.
    const char* skippedOnWindowsBecause = nullptr;
};

const BadInputCase kBadInputCases[] = {
    {"MissingFile", [](const TempFolder& f) { return f.file("absent.wav"); }},
    {"EmptyFile", [](const TempFolder& f) { return withBytes(f, "empty.wav", {}); }},
    {"Folder", [](const TempFolder& f) { return f.path(); }},
    {"Fifo",
     [](const TempFolder& f) {
         const std::string path = f.file("fifo.wav");
#ifndef _WIN32
         mkfifo(path.c_str(), 0600); // nobody ever writes: a blocking read would hang
#endif
         return path;
     },
     "Windows has no FIFO in its file system"},
#ifdef _WIN32
    {"Device", [](const TempFolder&) { return std::string("NUL"); }},
#else
    {"EndlessDevice", [](const TempFolder&) { return std::string("/dev/zero"); }},
#endif
    {"Text",
     [](const TempFolder& f) {
         return withBytes(f, "a.mp3", {'h', 'e', 'l', 'l', 'o'});
     }},
    {"ZeroBytes",
     [](const TempFolder& f) { return withBytes(f, "a.mp3", std::vector<std::uint8_t>(100000)); }},
    {"RandomBytesShort",
     [](const TempFolder& f) { return withBytes(f, "a.mp3", randomBytes(700, 1)); }},
    {"RandomBytesLong",
     [](const TempFolder& f) { return withBytes(f, "a.wav", randomBytes(300000, 2)); }},
    {"RandomBytesAfterFrameSync",
     [](const TempFolder& f) {
         // The first eleven bits are set, as in an MPEG frame sync, but only noise follows: one
         // plausible header must not be enough to accept a file.
         std::vector<std::uint8_t> bytes{0xFF, 0xFB, 0x90, 0x64};
         const std::vector<std::uint8_t> noise = randomBytes(20000, 3);
         bytes.insert(bytes.end(), noise.begin(), noise.end());
         return withBytes(f, "a.mp3", bytes);
     }},
    {"RandomBytesAfterId3v2Tag",
     [](const TempFolder& f) {
         // Likewise, a tag that usually precedes an MP3 must not settle the format when no MPEG
         // audio comes after it.
         std::vector<std::uint8_t> bytes = id3v2Tag(100);
         const std::vector<std::uint8_t> noise = randomBytes(20000, 4);
         bytes.insert(bytes.end(), noise.begin(), noise.end());
         return withBytes(f, "a.mp3", bytes);
     }},
    {"WavCutInsideItsHeader",
     [](const TempFolder& f) { return cutTo(written(f, "a.wav", AudioFileType::Wav16), 30); }},
    {"WavCutBeforeItsFirstFrame",
     [](const TempFolder& f) { return cutTo(written(f, "a.wav", AudioFileType::Wav16), 46); }},
    {"FlacCutBeforeItsFirstFrame",
     [](const TempFolder& f) { return cutTo(written(f, "a.flac", AudioFileType::Flac), 100); }},
    {"OggCutInsideItsHeaders",
     [](const TempFolder& f) { return cutTo(written(f, "a.ogg", AudioFileType::Ogg), 2000); }},
    {"OggCutInsideItsFirstAudioPage",
     [](const TempFolder& f) { return cutTo(written(f, "a.ogg", AudioFileType::Ogg), 4500); }},
    {"Mp3CutInsideItsFirstFrame",
     [](const TempFolder& f) { return cutTo(written(f, "a.mp3", AudioFileType::Mp3), 500); }},
    {"Id3v2TagAlone", [](const TempFolder& f) { return withBytes(f, "a.mp3", id3v2Tag(1000)); }},
    // A WAVE header that says MPEG audio, cut inside its data chunk's header:
    // handed to libsndfile, it went to that library's own noisy MPEG decoder.
    {"MpegWaveCutInsideItsDataChunkHeader",
     [](const TempFolder& f) {
         // The RIFF header takes 12 bytes, the fmt chunk 8 + 30 (0x1e), so the data chunk starts
         // at offset 50. The list ends at 56, after its name and two of the four bytes of its
         // size.
         return withBytes(f, "a.wav",
                          {'R',  'I',  'F',  'F', 0xdf, 0x0f, 0,    0,   'W',  'A',  'V',  'E',
                           'f',  'm',  't',  ' ', 0x1e, 0,    0,    0,   0x55, 0,    0x02, 0,
                           0x44, 0x28, 0,    0,   0x80, 0x3e, 0,    0,   0x01, 0,    0,    0,
                           0x0c, 0,    0x01, 0,   0x02, 0,    0,    0,   0xa1, 0x01, 0x01, 0x7f,
                           0x71, 0x05, 'd',  'a', 't',  'a',  0xff, 0xab});
     }},
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// BadInputCase. Without it a failure would show the row as raw bytes.
void PrintTo(const BadInputCase& row, std::ostream* out) {
    *out << row.name;
}

class DecoderBadInput : public testing::TestWithParam<BadInputCase> {};

TEST_P(DecoderBadInput, GivesNullQuietly) {
#ifdef _WIN32
    // Comes before make, because GTEST_SKIP returns from the test and the file is then never asked
    // for.
    if (GetParam().skippedOnWindowsBecause != nullptr) {
        GTEST_SKIP() << GetParam().skippedOnWindowsBecause;
    }
#endif
    TempFolder folder;
    const std::string path = GetParam().make(folder);
    audiere::SampleSource* source = nullptr;
    // Only the open call is captured, so output from making the file cannot fail the test.
    const std::string output = capturedOutputOf(
        [&] { source = decoder().AdrOpenSampleSource(path.c_str(), audiere::FF_AUTODETECT); });
    // Not an ASSERT: the output check and the release below must still run when a source was
    // returned.
    EXPECT_EQ(source, nullptr);
    EXPECT_EQ(output, "");
    if (source != nullptr) {
        // A source returned against expectation belongs to this test, which gives up its reference
        // here.
        source->unref();
    }
}

INSTANTIATE_TEST_SUITE_P(Detection, DecoderBadInput, testing::ValuesIn(kBadInputCases),
                         [](const testing::TestParamInfo<BadInputCase>& info) {
                             // googletest needs names that are unique and made of letters, digits
                             // or underscores, which new rows must respect.
                             return std::string(info.param.name);
                         });

TEST(DecoderDetection, NullFileNameGivesNull) {
    EXPECT_EQ(decoder().AdrOpenSampleSource(nullptr, audiere::FF_AUTODETECT), nullptr);
}

} // namespace
