// `info` and `extract` on XA files built byte by byte: the layout they report,
// the audio they give back, and how they refuse broken and hostile files.
#include "tests/cli/AudioMeasures.h"
#include "tests/cli/VeltraneRun.h"
#include "tests/cli/XAFixtures.h"
#include "tests/support/TestSupport.h"

#include "engine/IMAHeader.h"
#include "platform/File.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace veltrane::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Builds interleaved stereo, left sample first. The left ramp steps by 7 and the right one by -13
// from the opposite sign, so swapped channels or a shift of one frame changes the data. The cast
// keeps the low 16 bits: over 44100 frames the left ramp climbs past 32767 and wraps, which is
// harmless because the tests compare against these same values.
std::vector<std::int16_t> rampSamples(int frameCount, int start) {
    std::vector<std::int16_t> samples;
    for (int frame = 0; frame < frameCount; ++frame) {
        samples.push_back(static_cast<std::int16_t>(start + frame * 7));
        samples.push_back(static_cast<std::int16_t>(-start - frame * 13));
    }
    return samples;
}

// A folder that does not exist counts as empty, so a refused extract passes whether or not it
// created its output folder. The existence check must come first, since is_empty throws on a
// missing path.
bool folderIsEmpty(const std::string& path) {
    return !std::filesystem::exists(path) || std::filesystem::is_empty(path);
}

TEST(CommandLineUsage, HelpVersionAndUsageErrorsHaveTheirStatuses) {
    const VeltraneRun help = runVeltrane({"--help"});
    EXPECT_EQ(help.exitStatus, 0);
    for (const char* command : {"convert", "batch", "info", "extract", "Exit status"}) {
        EXPECT_THAT(help.out, HasSubstr(command));
    }
    for (const char* command : {"convert", "batch", "info", "extract"}) {
        const VeltraneRun commandHelp = runVeltrane({command, "--help"});
        EXPECT_EQ(commandHelp.exitStatus, 0) << command;
        EXPECT_THAT(commandHelp.out, HasSubstr(std::string("veltrane ") + command)) << command;
    }
    const VeltraneRun version = runVeltrane({"--version"});
    EXPECT_EQ(version.exitStatus, 0);
    EXPECT_THAT(version.out, HasSubstr("veltrane 1."));

    // Status 2 stands for a wrong command line: no command, an unknown command, a missing file
    // argument or an unknown game. The named input files are not created here, so these runs have
    // to fail on the arguments alone.
    EXPECT_EQ(runVeltrane({}).exitStatus, 2);
    EXPECT_EQ(runVeltrane({"dance"}).exitStatus, 2);
    EXPECT_EQ(runVeltrane({"info"}).exitStatus, 2);
    EXPECT_EQ(runVeltrane({"convert", "a.wav", "-o", "x.xa", "--game", "gta"}).exitStatus, 2);
    // Without compression the rate never moves, so there is nothing to resample.
    EXPECT_EQ(
        runVeltrane({"convert", "a.wav", "-o", "x.xa", "--game", "dpl", "--resample"}).exitStatus,
        2);
    // Three inputs are one too many for convert; an XA file has room for two tracks.
    EXPECT_EQ(runVeltrane({"convert", "a.wav", "b.wav", "c.wav", "-o", "x.xa", "--game", "dpl"})
                  .exitStatus,
              2);
}

TEST(InfoCommand, ReportsEveryFieldAndTrackOfAWellFormedFile) {
    TempFolder folder;
    // Two tracks of 44100 frames for Driver Parallel Lines: the layout every
    // reader of the format knows by heart.
    const auto track0 = pcmBytes(rampSamples(44100, 1));
    // A different start value makes the two tracks differ in content while their sizes stay equal.
    const auto track1 = pcmBytes(rampSamples(44100, 2));
    const std::string xa = folder.file("pair.xa");
    writeFileBytes(
        xa, xaFileBytes(pcmHeader(gmDriverParallelLines, 44100, 176400, 176400), track0, track1));
    // Track 0 ends at 2048 + 176400 = 178448. The next multiple of 2048 is 88 * 2048 = 180224,
    // where track 1 starts, and 180224 + 176400 gives 356624. Checking this first separates a
    // mistake in the fixture from one in the program.
    ASSERT_EQ(readFileBytes(xa).size(), 356624u);

    const VeltraneRun text = runVeltrane({"info", xa});
    EXPECT_EQ(text.exitStatus, 0) << text.err;
    // The runs of spaces are part of the expected text, so changing the report's column width
    // breaks these matches. StreamRate counts both tracks: 44100 frames * 4 bytes * 2 tracks =
    // 352800.
    for (const char* line :
         {"Game          Driver Parallel Lines", "Magic         58 41 33 30 (\"XA30\")",
          "SampleRate    44100 Hz", "Compressed    0 (16-bit PCM)", "Track1Offset  180224",
          "StreamRate    352800",
          "Track 0       offset 2048, 176400 bytes, 16-bit PCM stereo, "
          "44100 frames, 1.000 s",
          "Track 1       offset 180224", "Invariants    all hold"}) {
        EXPECT_THAT(text.out, HasSubstr(line));
    }

    const VeltraneRun json = runVeltrane({"info", "--json", xa});
    EXPECT_EQ(json.exitStatus, 0);
    // The members are matched as text, with one space after the colon, so the JSON's formatting is
    // checked along with its values. Magic appears here as bare hex digits, unlike the spaced form
    // in the text report.
    for (const char* member : {"\"valid\": true", "\"game\": \"dpl\"", "\"Magic\": \"58413330\"",
                               "\"Track1Offset\": 180224", "\"frameCount\": 44100",
                               "\"durationSeconds\": 1.000", "\"problems\": []"}) {
        EXPECT_THAT(json.out, HasSubstr(member));
    }
}

TEST(ExtractCommand, GivesBackEachPcmTrackExactlyAndNeverOverwritesUnasked) {
    TempFolder folder;
    const auto samples0 = rampSamples(3000, -30000);
    // The tracks differ in length, so a mix-up of their sizes or offsets shows. The header sizes
    // below must match by hand: 3000 * 4 = 12000 and 1001 * 4 = 4004 bytes.
    const auto samples1 = rampSamples(1001, 500);
    const std::string xa = folder.file("music.xa");
    writeFileBytes(xa, xaFileBytes(pcmHeader(gmDriv3r, 22050, 12000, 4004), pcmBytes(samples0),
                                   pcmBytes(samples1)));
    const std::string out = folder.file("wav");

    const VeltraneRun extracted = runVeltrane({"extract", xa, "-o", out});
    ASSERT_EQ(extracted.exitStatus, 0) << extracted.err;
    const WavContent wav0 = readWav(out + "/music.track0.wav");
    const WavContent wav1 = readWav(out + "/music.track1.wav");
    EXPECT_EQ(wav0.channels, 2);
    EXPECT_EQ(wav0.sampleRate, 22050);
    EXPECT_EQ(wav0.samples, samples0);
    EXPECT_EQ(wav1.samples, samples1);

    // The same command now meets its own output. Status 5 marks a failure on the writing side, in
    // contrast to status 3 for input that cannot be used.
    const VeltraneRun again = runVeltrane({"extract", xa, "-o", out});
    EXPECT_EQ(again.exitStatus, 5);
    EXPECT_THAT(again.err, HasSubstr("already exists"));
    EXPECT_EQ(runVeltrane({"extract", xa, "-o", out, "--force"}).exitStatus, 0);
    EXPECT_EQ(readWav(out + "/music.track0.wav").samples, samples0);
    // No temporary file is left beside the WAV files.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out),
                            std::filesystem::directory_iterator()),
              2);
}

TEST(ExtractCommand, ReadsOddButUsableFilesWithWarnings) {
    TempFolder folder;
    const auto samples = rampSamples(1000, 3);
    // Shipped game files carry a block size in PCM files, and a partial frame
    // at the end of a track is dropped, not read past.
    TXAHeader header = pcmHeader(gmDriverParallelLines, 32000, 4002);
    // The block size has no use for PCM, so it must bring a warning and leave the decoding
    // unchanged.
    header.BlockSize = 2048;
    auto track = pcmBytes(samples);
    // Two extra bytes are half of a 4-byte stereo frame: 1000 * 4 + 2 = 4002, the size given in
    // the header. The extracted WAV must still hold exactly 1000 frames.
    track.push_back(0x11);
    track.push_back(0x22);
    const std::string xa = folder.file("odd.xa");
    auto bytes = xaFileBytes(header, track);
    // These bytes lie outside the track size in the header, so they are reported as following the
    // data and must not reach the WAV file.
    bytes.resize(bytes.size() + 100, 0); // trailing bytes behind the data
    writeFileBytes(xa, bytes);

    const VeltraneRun info = runVeltrane({"info", xa});
    EXPECT_EQ(info.exitStatus, 0) << info.err;
    EXPECT_THAT(info.out, HasSubstr("warning: BlockSize is 2048 in an uncompressed file"));
    EXPECT_THAT(info.out, HasSubstr("warning: track 0's size 4002 is not a whole number"));
    EXPECT_THAT(info.out, HasSubstr("warning: 100 bytes follow the last track's data"));

    // The output goes into the folder that holds the XA file itself, which works because the WAV
    // name adds a track suffix to the stem: odd.xa gives odd.track0.wav.
    const VeltraneRun extracted = runVeltrane({"extract", xa, "-o", folder.path()});
    ASSERT_EQ(extracted.exitStatus, 0) << extracted.err;
    EXPECT_THAT(extracted.err, HasSubstr("warning: BlockSize is 2048"));
    EXPECT_EQ(readWav(folder.file("odd.track0.wav")).samples, samples);
}

// Compressed tracks as the games' own files may carry them: blocks of any
// size the header names, made here by the compressor module itself.
std::vector<std::uint8_t> compressedBlocks(int blockByteLength,
                                           const std::vector<std::int16_t>& samples) {
    // The entry points come from the loaded module, so the caller must have called LoadIMAManager
    // first and must not unload it until this function returns.
    const IMAManagerEntryPoints& ima = IMAManagerEntries();
    const std::int32_t handle = ima.GetIMAManager(blockByteLength, 0, 2, IMAManagerGUID.data());
    // An ASSERT cannot be used here because it returns without a value, and this function has to
    // return the blocks. A negative handle therefore marks the test as failed but does not stop
    // it.
    EXPECT_GE(handle, 0);
    // The count is in single samples over both channels, not in frames. Loading must come before
    // the size query, which depends on the samples loaded.
    ima.IMALoadSamples(handle, samples.data(), static_cast<std::int32_t>(samples.size()));
    // The buffer is sized from the module's own answer, because IMACompress receives only a
    // pointer and no length.
    std::vector<std::uint8_t> blocks(static_cast<std::size_t>(ima.IMAGetCompressedSize(handle)));
    ima.IMACompress(handle, blocks.data());
    ima.ReleaseIMAManager(handle);
    return blocks;
}

// The parameter is the block size in bytes, used both to compress the samples and to fill in the
// header.
class CompressedBlockSize : public ::testing::TestWithParam<int> {};

TEST_P(CompressedBlockSize, IsDecodedWithTheHeadersBlockSize) {
    ASSERT_TRUE(LoadIMAManager(builtProgramFolder()));
    const int blockByteLength = GetParam();
    // A stereo block holds one frame in its first 8 bytes and two more for every 2 bytes after
    // them. 36 bytes give 1 + 2 * 14 = 29 frames. The inner division must stay an integer one:
    // 1001 bytes give 993 / 2 = 496 pairs, so 993 frames, with one byte left over.
    const std::int64_t framesPerBlock = 1 + 2 * ((blockByteLength - 8) / 2);
    // A whole number of blocks means no padded last block, so the frame count that info reports
    // and the length of the WAV can be compared exactly. For 36-byte blocks this is 40 * 29 = 1160
    // frames.
    const std::int64_t frameCount = 40 * framesPerBlock;
    const auto samples = signalSamples(2, frameCount, chordSignal(32000));
    const auto blocks = compressedBlocks(blockByteLength, samples);
    // The compressed data already lies in a vector of its own, so the module is no longer needed
    // in the test process.
    UnloadIMAManager();
    ASSERT_EQ(blocks.size(), 40u * static_cast<std::size_t>(blockByteLength));

    TXAHeader header = pcmHeader(gmDriv3r, 32000, static_cast<std::int32_t>(blocks.size()));
    header.Compressed = 1;
    // The block size must equal the one used for compressing; with another one the decoder would
    // look for block starts in the wrong places.
    header.BlockSize = blockByteLength;
    TempFolder folder;
    const std::string xa = folder.file("game.xa");
    writeFileBytes(xa, xaFileBytes(header, blocks));

    const VeltraneRun info = runVeltrane({"info", xa});
    EXPECT_EQ(info.exitStatus, 0) << info.out;
    EXPECT_THAT(info.out, HasSubstr("warning: BlockSize is " + std::to_string(blockByteLength) +
                                    ", not 2048"));
    EXPECT_THAT(info.out, HasSubstr(std::to_string(frameCount) + " frames"));

    const VeltraneRun extracted = runVeltrane({"extract", xa, "-o", folder.path()});
    ASSERT_EQ(extracted.exitStatus, 0) << extracted.err;
    const WavContent wav = readWav(folder.file("game.track0.wav"));
    EXPECT_EQ(wav.sampleRate, 32000);
    // This has to be fatal: the noise measure below compares the two signals sample by sample and
    // means little if their lengths differ.
    ASSERT_EQ(wav.samples.size(), samples.size());
    // The compression is lossy, so equality cannot be asked for. Above 20 dB the signal has more
    // than 100 times the power of the error, which misaligned blocks would not reach.
    EXPECT_GT(snrDecibels(samples, wav.samples), 20.0);
}

// The sizes cover a very small block, an odd length and values on both sides of 2048. 2048 itself
// must stay out, because the test expects the warning that the size is not 2048.
INSTANTIATE_TEST_SUITE_P(GameFiles, CompressedBlockSize, ::testing::Values(36, 512, 1001, 4096));

// One row of the table below: a name for the test, the file's content, and the texts the program
// must print. The content is a function, so each file is built when its test runs and not while
// the table is initialised.
struct MalformedFile {
    const char* name;
    std::function<std::vector<std::uint8_t>()> bytes;
    const char* message;
    // Applies to rows that leave it out, whose files are recognised as XA but have a bad header.
    // Rows for files of another kind set notXA instead.
    const char* verdict = "is not a valid XA file";
};

// Pads with zeros up to length and never cuts the text, thanks to the max. The default of 64 is
// longer than the 40-byte header, so a refusal cannot rest on the file being short. Text with a
// NUL inside needs an explicit length, as in the WaveFile row, since a plain literal would end at
// the first NUL.
std::vector<std::uint8_t> textBytes(std::string_view text, std::size_t length = 64) {
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    bytes.resize(std::max(length, bytes.size()), 0);
    return bytes;
}

// Makes a well-formed file and then damages its header through change. With the default length the
// file has 2048 + 4000 = 6048 bytes, the size against which the offsets and sizes in the table are
// to be read.
std::vector<std::uint8_t> withHeader(const std::function<void(TXAHeader&)>& change,
                                     std::size_t dataByteLength = 4000) {
    TXAHeader header = pcmHeader(gmDriv3r, 44100, static_cast<std::int32_t>(dataByteLength));
    const std::vector<std::uint8_t> data(dataByteLength, 0x5A);
    // The file is laid out before change runs, so a wild offset or size reaches only the header
    // bytes and cannot influence how the fixture is built.
    auto bytes = xaFileBytes(header, data);
    change(header);
    const auto headerBytes = encodeXAHeader(header);
    // The encoded header replaces the same number of bytes at the front, so the file's length and
    // its track data stay as they were.
    std::copy(headerBytes.begin(), headerBytes.end(), bytes.begin());
    return bytes;
}

constexpr const char* notXA = "is not an XA file";

const MalformedFile malformedFiles[] = {
    // Files of another kind, as a user picks them by mistake.
    {"EmptyFile", [] { return std::vector<std::uint8_t>(); }, "not an XA file: the file is empty",
     notXA},
    {"WaveFile", [] { return textBytes(std::string("RIFF\x24\0\0\0WAVEfmt ", 16)); },
     "not an XA file: it looks like a WAVE file", notXA},
    {"Mp3WithTag", [] { return textBytes("ID3\x04"); }, "not an XA file: it looks like an MP3 file",
     notXA},
    {"Mp3Frames", [] { return textBytes("\xFF\xFB\x90\x64"); },
     "not an XA file: it looks like an MP3 file", notXA},
    {"OggFile", [] { return textBytes("OggS"); }, "not an XA file: it looks like an Ogg file",
     notXA},
    {"UnknownBytes", [] { return textBytes("\x01\x02\x03\x04"); },
     "not an XA file: its first bytes are 01 02 03 04, neither Driv3r's identifier", notXA},
    {"ThreeBytes", [] { return textBytes("XA3", 3); },
     "not an XA file: its first bytes are 58 41 33", notXA},
    {"UnknownMagic",
     [] { return withHeader([](TXAHeader& h) {
              // Only the identifier changes. The expected text says RIFF and not WAVE, since the
              // letters WAVE, which the WaveFile row has at byte 8, are not put here.
              h.Magic = {'R', 'I', 'F', 'F'};
          }); },
     "not an XA file: it looks like a RIFF file", notXA},
    {"ShorterThanTheHeader",
     [] {
         auto bytes = withHeader([](TXAHeader&) {});
         // One byte less than the header needs. The identifier is still whole, so the file counts
         // as a broken XA file and keeps the default verdict.
         bytes.resize(39);
         return bytes;
     },
     "39 bytes long, too short for the 40-byte XA header"},
    {"TrackStartsBeyondTheEnd",
     [] { return withHeader([](TXAHeader& h) { h.Track0Offset = 1 << 30; }); },
     "starts at byte 1073741824, beyond the end of the file"},
    {"OffsetInsideTheHeader", [] { return withHeader([](TXAHeader& h) { h.Track0Offset = 8; }); },
     "Track0Offset 8 points into the 40-byte header"},
    {"NegativeSize", [] { return withHeader([](TXAHeader& h) { h.Track0Size = -4; }); },
     "Track0Size -4 is negative"},
    {"OffsetPlusSizeOverflows32Bits",
     [] {
         // The sum is 2147481600 + 2147483647 = 4294965247. In signed 32-bit arithmetic it would
         // wrap to -2049 and seem to lie before the end of the file, so the check passes only with
         // wider arithmetic or an equivalent comparison.
         return withHeader([](TXAHeader& h) {
             h.Track0Offset = 0x7FFFF800;
             h.Track0Size = 0x7FFFFFFF;
         });
     },
     "beyond the end of the file"},
    {"Track1OverlapsTrack0",
     [] {
         // Track 0 covers bytes 2048 to 4048 and track 1 covers 3072 to 4072. Both end within the
         // 6048-byte file, so the overlap is what must be reported and not a track running past
         // the end.
         return withHeader([](TXAHeader& h) {
             h.Track0Size = 2000;
             h.Track1Offset = 2048 + 1024;
             h.Track1Size = 1000;
         });
     },
     "overlaps track 0"},
    {"UnknownCompressionFlag", [] { return withHeader([](TXAHeader& h) { h.Compressed = 7; }); },
     "Compressed is 7"},
    {"CompressedWithPcmBlockSize",
     [] { return withHeader([](TXAHeader& h) { h.Compressed = 1; }); },
     "BlockSize 0 does not fit a compressed file"},
    {"CompressedWithHostileHugeBlockSize",
     [] {
         // The block size fits its 32-bit field but not the 6048-byte file. The refusal has to
         // come from comparing the two, before a buffer of that size is requested.
         return withHeader([](TXAHeader& h) {
             h.Compressed = 1;
             h.BlockSize = 0x7FFFFFFF;
         });
     },
     "BlockSize 2147483647 is larger than the whole file"},
    {"ZeroSampleRate", [] { return withHeader([](TXAHeader& h) { h.SampleRate = 0; }); },
     "SampleRate 0 is not a sample rate"},
};

// GoogleTest finds this by argument type when it prints the parameter of a failed test. Without it
// the struct would appear as a dump of raw bytes.
void PrintTo(const MalformedFile& file, std::ostream* out) {
    *out << file.name;
}

class MalformedXAFile : public ::testing::TestWithParam<MalformedFile> {};

// Runs each row through info as text, info as JSON and extract. All three must end with status 3;
// info puts the reason on standard output as part of its report, while extract puts it on standard
// error.
TEST_P(MalformedXAFile, IsRefusedByInfoAndExtractWithItsReason) {
    TempFolder folder;
    const std::string xa = folder.file("bad.xa");
    writeFileBytes(xa, GetParam().bytes());

    const VeltraneRun info = runVeltrane({"info", xa});
    EXPECT_EQ(info.exitStatus, 3);
    EXPECT_THAT(info.out, HasSubstr("  error: "));
    EXPECT_THAT(info.out, HasSubstr(GetParam().message));
    // The verdict goes to standard error even though the report is on standard output, so it is
    // still seen when the report is redirected.
    EXPECT_THAT(info.err, HasSubstr(GetParam().verdict));
    const VeltraneRun json = runVeltrane({"info", "--json", xa});
    EXPECT_EQ(json.exitStatus, 3);
    EXPECT_THAT(json.out, HasSubstr("\"valid\": false"));

    const std::string out = folder.file("out");
    const VeltraneRun extracted = runVeltrane({"extract", xa, "-o", out});
    EXPECT_EQ(extracted.exitStatus, 3);
    EXPECT_THAT(extracted.err, HasSubstr(GetParam().message));
    EXPECT_THAT(extracted.err, HasSubstr(GetParam().verdict));
    // The refusal must come before any output is created, so not even a partial WAV or a scratch
    // file may remain.
    EXPECT_TRUE(folderIsEmpty(out));
}

// The name generator turns each row's name into the test's name, so names in the table must be
// unique and consist of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Table, MalformedXAFile, ::testing::ValuesIn(malformedFiles),
                         [](const auto& info) { return std::string(info.param.name); });

// A copy cut short (a download or a disc read that stopped) still gives back
// what it holds, and says how much is missing.
TEST(ExtractCommand, GivesBackWhatATruncatedFileHoldsAndFails) {
    TempFolder folder;
    const auto samples0 = rampSamples(3000, 11);
    const auto samples1 = rampSamples(2000, -7);
    const auto whole = xaFileBytes(pcmHeader(gmDriv3r, 22050, 12000, 8000), pcmBytes(samples0),
                                   pcmBytes(samples1));
    // One way to shorten the file, with the whole frames that must survive in each track.
    struct Cut {
        const char* what;
        std::size_t byteLength; // of the file, once cut
        std::size_t track0Frames;
        std::optional<std::size_t> track1Frames; // empty: no WAV file for it
        const char* message;
    };
    // The first cut leaves 8000 - 4002 = 3998 bytes of track 1, which is 999 whole frames and 2
    // bytes to drop. The second leaves 400 bytes of track 0, so 100 frames with 12000 - 400 =
    // 11600 bytes missing, and the file ends before track 1 begins.
    const Cut cuts[] = {
        {"inside track 1", whole.size() - 4002, 3000, 999, "4002 of its 8000 bytes are missing"},
        {"inside track 0", 2048 + 400, 100, std::nullopt, "11600 of its 12000 bytes are missing"},
    };
    for (const Cut& cut : cuts) {
        SCOPED_TRACE(cut.what);
        // Each cut gets a fresh folder. In a shared one, cut.track1.wav from the first case would
        // still be there when the second checks that it does not exist, and extract would refuse
        // to overwrite track 0.
        TempFolder out;
        const std::string xa = out.file("cut.xa");
        writeFileBytes(
            xa, {whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut.byteLength)});

        const VeltraneRun info = runVeltrane({"info", xa});
        EXPECT_EQ(info.exitStatus, 3);
        EXPECT_THAT(info.out, HasSubstr(cut.message));
        EXPECT_THAT(info.out, HasSubstr("the file is truncated"));

        const VeltraneRun extracted = runVeltrane({"extract", xa, "-o", out.path()});
        // The status reports failure although WAV files were written, so a script cannot take a
        // partial result for a complete one.
        EXPECT_EQ(extracted.exitStatus, 3);
        EXPECT_THAT(extracted.err, HasSubstr("is truncated; what it holds was extracted"));
        EXPECT_THAT(extracted.out, HasSubstr("bytes missing"));
        const auto wav0 = readWav(out.file("cut.track0.wav")).samples;
        // Two samples per frame. The size check must be fatal and come first, because std::equal
        // takes its length from the WAV and would read past the end of samples0 if the WAV were
        // longer.
        ASSERT_EQ(wav0.size(), cut.track0Frames * 2);
        EXPECT_TRUE(std::equal(wav0.begin(), wav0.end(), samples0.begin()));
        if (cut.track1Frames) {
            const auto wav1 = readWav(out.file("cut.track1.wav")).samples;
            ASSERT_EQ(wav1.size(), *cut.track1Frames * 2);
            EXPECT_TRUE(std::equal(wav1.begin(), wav1.end(), samples1.begin()));
        } else {
            EXPECT_FALSE(std::filesystem::exists(out.file("cut.track1.wav")));
            EXPECT_THAT(extracted.out, HasSubstr("Track #1: not written"));
        }
    }
}

// What the format allows but a WAV file or the compressor module cannot take
// is flagged by info and refused by extract before anything is written.
TEST(ExtractCommand, RefusesWhatItCannotWriteOrDecodeAndInfoSaysSo) {
    TempFolder folder;
    const std::string fastXa = folder.file("fast.xa");
    writeFileBytes(
        fastXa, xaFileBytes(pcmHeader(gmDriv3r, 2000000000, 8), std::vector<std::uint8_t>(8, 1)));
    // The header is valid as an XA header: 2000000000 fits a signed 32-bit field. That is why info
    // ends with 0 and only warns.
    const VeltraneRun fastInfo = runVeltrane({"info", fastXa});
    EXPECT_EQ(fastInfo.exitStatus, 0);
    EXPECT_THAT(fastInfo.out, HasSubstr("warning: a WAV file cannot carry 2000000000 Hz"));
    const VeltraneRun fastExtract = runVeltrane({"extract", fastXa, "-o", folder.file("out")});
    EXPECT_EQ(fastExtract.exitStatus, 5);
    // A WAV header stores bytes per second in 32 unsigned bits. With 4 bytes per stereo frame the
    // highest rate is 4294967295 / 4, rounded down to 1073741823 Hz.
    EXPECT_THAT(fastExtract.err, HasSubstr("stops at 1073741823 Hz"));
    EXPECT_TRUE(folderIsEmpty(folder.file("out")));

    // Blocks larger than the compressor module decodes.
    TXAHeader header = pcmHeader(gmDriv3r, 44100, 70000);
    header.Compressed = 1;
    // The track is exactly one block of 70000 bytes, and the file is longer than that. The block
    // size therefore passes the checks on the header, and only the decoder's limit is left to
    // refuse it.
    header.BlockSize = 70000;
    const std::string bigBlocks = folder.file("big.xa");
    writeFileBytes(bigBlocks, xaFileBytes(header, std::vector<std::uint8_t>(70000, 0)));
    const VeltraneRun blocksInfo = runVeltrane({"info", bigBlocks});
    EXPECT_EQ(blocksInfo.exitStatus, 0);
    EXPECT_THAT(blocksInfo.out, HasSubstr("warning: extract cannot decode the tracks"));
    const VeltraneRun blocksExtract = runVeltrane({"extract", bigBlocks, "-o", folder.file("out")});
    // Status 3 and not 5 as above: here the input cannot be decoded, whereas the fast file could
    // be read but not written as WAV.
    EXPECT_EQ(blocksExtract.exitStatus, 3);
    EXPECT_THAT(blocksExtract.err, HasSubstr("cannot decode 70000-byte blocks"));
    EXPECT_TRUE(folderIsEmpty(folder.file("out")));
}

TEST(ExtractCommand, RefusesATrackThatNoWavFileCanHoldBeforeWritingAnything) {
    TempFolder folder;
    // A sparse file: its header is honest about a compressed track of over a
    // gigabyte, which decodes to more than the 4 GiB a WAV file can count.
    TXAHeader header = pcmHeader(gmDriverParallelLines, 44100, 0);
    header.Compressed = 1;
    header.BlockSize = 2048;
    // 1105920000 bytes still fit the signed 32-bit field. A 2048-byte block holds 1 + 2 * 1020 =
    // 2041 frames, or 8164 bytes of PCM, so 540000 blocks decode to 4408560000 bytes, above the
    // 4294967296 that 32 bits can count.
    header.Track0Size = 2048 * 540000;
    const std::string xa = folder.file("huge.xa");
    const auto headerBytes = encodeXAHeader(header);
    writeFileBytes(xa, {headerBytes.begin(), headerBytes.end()});
    // Growing the file fills it with zeros up to the size the header promises, so it is not taken
    // for a truncated one. Only the header is written out by hand.
    std::filesystem::resize_file(xa, 2048 + std::uintmax_t{2048} * 540000);

    const VeltraneRun info = runVeltrane({"info", xa});
    EXPECT_EQ(info.exitStatus, 0) << info.out;
    const VeltraneRun extracted = runVeltrane({"extract", xa, "-o", folder.file("out")});
    EXPECT_EQ(extracted.exitStatus, 5);
    EXPECT_THAT(extracted.err, HasSubstr("more than a WAV file can hold"));
    // The decoded size has to be worked out from the header, before decoding starts; finding the
    // limit while writing would leave gigabytes behind.
    EXPECT_TRUE(folderIsEmpty(folder.file("out")));
}

TEST(InfoCommand, RefusesWhatIsNotAReadableFile) {
    TempFolder folder;
    const VeltraneRun missing = runVeltrane({"info", folder.file("none.xa")});
    EXPECT_EQ(missing.exitStatus, 3);
    // The same words on every system, never the system's own text.
    EXPECT_THAT(missing.err, HasSubstr("No such file or directory"));
    // The report's heading must not appear for a file that could not be opened; standard output is
    // left to real results.
    EXPECT_THAT(missing.out, Not(HasSubstr("File")));

    // A folder is listed instead (here: nothing in it).
    const VeltraneRun aFolder = runVeltrane({"info", folder.path()});
    EXPECT_EQ(aFolder.exitStatus, 0);
    EXPECT_THAT(aFolder.out, HasSubstr("No XA files under"));
#ifndef _WIN32 // a device with endless content
    // Reading such a device to its end would not finish, so it has to be refused by its kind and
    // not by its content.
    EXPECT_EQ(runVeltrane({"extract", "/dev/zero"}).exitStatus, 3);
#endif
}

// A file name may hold an escape sequence or bytes that are not UTF-8 (on
// Linux any byte but '/' and NUL): reports show it escaped, never raw, and
// JSON stays valid UTF-8 while still naming the file byte for byte.
TEST(InfoCommand, ShowsHostileNamesEscapedAndKeepsJsonValid) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows names are UTF-16: every one is valid text";
#else
    TempFolder folder;
    // The name holds a terminal sequence that switches the text to red, and the byte E9, which in
    // UTF-8 must be followed by continuation bytes and here is followed by a dot.
    const std::string xa = folder.file("red\x1B[31m\xE9.xa");
    writeFileBytes(xa, xaFileBytes(pcmHeader(gmDriv3r, 8000, 8), std::vector<std::uint8_t>(8, 1)));

    const VeltraneRun text = runVeltrane({"info", xa});
    EXPECT_EQ(text.exitStatus, 0) << text.err;
    // The doubled backslashes stand for one printed backslash, so the report shows the four
    // characters \x1B and not the byte. The size is 2048 + 8 = 2056.
    EXPECT_THAT(text.out, HasSubstr("red\\x1B[31m\\xE9.xa, 2056 bytes"));
    const VeltraneRun json = runVeltrane({"info", "--json", xa});
    // JSON has an escape for the control character but none for a stray byte, so E9 becomes the
    // replacement character U+FFFD, written as EF BF BD. That loses which byte it was, which is
    // why the fileBytes member checked next is needed.
    EXPECT_THAT(json.out, HasSubstr("red\\u001b[31m\xEF\xBF\xBD.xa\""));
    EXPECT_THAT(json.out, HasSubstr("\"fileBytes\": \""));
    const VeltraneRun extracted = runVeltrane({"extract", xa, "-o", folder.file("out")});
    EXPECT_EQ(extracted.exitStatus, 0) << extracted.err;
    // A name that does not exist takes the error path, where the name is printed in a message and
    // not in a report.
    const VeltraneRun missing = runVeltrane({"info", xa + ".gone"});
    EXPECT_EQ(missing.exitStatus, 3);
    // Both streams of all four runs are searched for the raw bytes, so a message that prints the
    // name unescaped fails here even if the report itself is right.
    for (const VeltraneRun* run : {&text, &json, &extracted, &missing}) {
        EXPECT_EQ(run->out.find('\x1B'), std::string::npos) << run->out;
        EXPECT_EQ(run->err.find('\x1B'), std::string::npos) << run->err;
        EXPECT_EQ(run->out.find('\xE9'), std::string::npos) << run->out;
        EXPECT_EQ(run->err.find('\xE9'), std::string::npos) << run->err;
    }
#endif
}

// A FIFO without a writer would block an ordinary open for ever: every command
// that reads a file refuses it at once.
TEST(InfoCommand, NeverWaitsOnAFifo) {
#ifdef _WIN32
    GTEST_SKIP() << "no FIFOs in the file system";
#else
    TempFolder folder;
    const std::string fifo = folder.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Nothing opens the FIFO for writing, so a command that waited for data would not return. Each
    // command reaches the file through its own path, hence the three runs.
    const std::vector<std::vector<std::string>> commands{
        {"info", fifo}, {"extract", fifo, "-o", folder.file("out")}, {"batch", fifo}};
    for (const auto& command : commands) {
        const VeltraneRun run = runVeltrane(command);
        EXPECT_EQ(run.exitStatus, 3) << command[0];
        EXPECT_THAT(run.err, ::testing::AnyOf(HasSubstr("is not a regular file"),
                                              HasSubstr("a device or a pipe, not a file")))
            << command[0];
    }
#endif
}

// A run killed while it wrote a WAV file leaves its scratch file behind; the
// next extraction of that file removes it and is not hindered by it.
TEST(ExtractCommand, TakesOverTheScratchFileOfAKilledRun) {
    TempFolder folder;
    const std::string xa = folder.file("a.xa");
    writeFileBytes(xa, xaFileBytes(pcmHeader(gmDriv3r, 8000, 8), std::vector<std::uint8_t>(8, 1)));
    // The folder must exist beforehand because the leftover file is placed in it; otherwise
    // extract's own handling of the folder would be enough.
    std::filesystem::create_directory(folder.file("out"));
    // The name must match the one extract uses for this track: a dot, the WAV file's name, then
    // .part. With any other name the test would not touch the takeover at all.
    const std::string stale = folder.file("out/.a.track0.wav.part");
    {
        // As a killed run leaves it: made by the program, no longer held.
        auto left = platform::WritableFile::holdScratchFile(stale);
        // The object lives only inside this block. Its end gives up the hold on the file while the
        // file stays on disk; if it were still held, the run below would meet a scratch file in
        // use.
        ASSERT_TRUE(left);
        // The 100 old bytes are more than the finished WAV needs, so content that was not cleared
        // would show up in the size check at the end.
        EXPECT_EQ(left->write(std::vector<std::uint8_t>(100, 7).data(), 100), 100u);
    }

    const VeltraneRun run = runVeltrane({"extract", xa, "-o", folder.file("out")});

    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_FALSE(std::filesystem::exists(stale));
    // A 44-byte WAV header and the track's 8 bytes make 52, which rules out leftovers from the
    // longer scratch file.
    EXPECT_EQ(std::filesystem::file_size(folder.file("out/a.track0.wav")), 44u + 8u);
}

} // namespace
} // namespace veltrane::test
