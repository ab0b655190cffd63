// The conversion run through both real modules, on real files: the XA layout,
// the log of each path, and what happens to the output file when something fails.
#include "engine/ConversionRun.h"
#include "engine/Audiere.h"
#include "engine/IMAHeader.h"
#include "tests/run/RealModulesTest.h"
#include "tests/run/XAFileReader.h"
#include "tests/support/RunFixtures.h"
#include "tests/support/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#ifdef _WIN32
#include "platform/windows/Win32Api.h"
#else
#include <sys/stat.h>
#endif

using namespace veltrane;
using namespace veltrane::test;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsSupersetOf;
using ::testing::Not;

namespace {

// Runs whole conversions on generated audio files and checks three records of each run: the result
// or exception, the log lines, and the bytes left on disk. The fixture supplies a temporary folder
// and a log recorder; a scripted output file keeps a journal of the operations and can make chosen
// writes, seeks or the close fail. Tests that loop over a table share one fixture, so they clear
// the log and, where an older file must survive, write it anew before each row. The last two tests
// call the header filling alone, with sizes no test file could practically have.
constexpr int rate = 44100;
// The rate and channel count are spelled out here, so these two lines must change together with
// rate and the defaults of wav().
const std::string formatLine0 = "Track #0: 2 channel(s), 44100 Hz, 16 bits per sample";
const std::string formatLine1 = "Track #1: 2 channel(s), 44100 Hz, 16 bits per sample";
// Compared as a whole line. The failed-close test checks that it is absent, which would pass for
// the wrong reason if this text no longer matched the logged one.
const std::string doneLine = "XA: Convertion done!";

// A signal unlike the chord of track 0, so that swapped tracks show.
SignalFunction otherSignal() {
    // The chord is captured by value, so the returned function does not depend on anything local
    // to this call. Channels are exchanged as well as scaled, so a track with left and right
    // swapped shows up too.
    return [chord = chordSignal(rate)](std::int64_t frame, int channel) {
        return -0.6 * chord(frame, 1 - channel);
    };
}

// Two channels of 16-bit samples make 4 bytes a frame, so 1000 frames give the 4000 bytes seen in
// the journals below.
std::vector<std::uint8_t> expectedPcm(std::int64_t frameCount, const SignalFunction& signal) {
    return pcmBytes(signalSamples(2, frameCount, signal));
}

// True for an empty range as well, which the grid test relies on when track 1 follows track 0 with
// no gap.
bool allZero(const std::vector<std::uint8_t>& bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

// GoogleTest builds a new fixture object for each TEST_F, so no file or log line carries over from
// one test to another.
class ConversionRunTest : public RealModulesTest {
protected:
    // The defaults meet the format rules of a run; only the tests for rejected tracks pass another
    // channel count or sample rate. The returned path goes straight into a conversion request.
    std::string wav(const std::string& name, std::int64_t frameCount,
                    const SignalFunction& signal = chordSignal(rate), int channels = 2,
                    int sampleRate = rate) {
        const std::string path = folder.file(name);
        writeAudioFile(path, AudioFileType::Wav16, channels, sampleRate, frameCount, signal);
        return path;
    }

    TempFolder folder;
    // Lines pile up over the whole test, so a loop over cases has to clear them before each run.
    LogRecorder log;
};

TEST_F(ConversionRunTest,
       WritesTheDriverParallelLinesExampleByteForByteAndDriv3rDiffersOnlyInMagic) {
    const std::string track0 = wav("a.wav", 44100);
    const std::string track1 = wav("b.wav", 44100, otherSignal());
    const std::string parallelLinesPath = folder.file("dpl.xa");
    ScriptedOutputFile file;

    EXPECT_EQ(ConvertToXAWithOutcome(
                  {parallelLinesPath, track0, track1, false, gmDriverParallelLines, {}}, file),
              ConversionOutcome::Written);

    // The order matters: both tracks are loaded before either is written, so a track that cannot
    // be loaded is found before any output.
    EXPECT_THAT(log.lines, ElementsAre(formatLine0, formatLine1, "Track #0: Loading samples",
                                       "Track #1: Loading samples", "Track #0: Writing",
                                       "Track #1: Writing", doneLine));
    // Header, then each track in one positioning and one write; the gaps are skipped.
    EXPECT_THAT(file.journal, ElementsAre("open", "write 40", "seek 2048", "write 176400",
                                          "seek 180224", "write 176400", "close"));
    // Read back from the XA path itself, not from the scripted file, so this also shows that the
    // finished file arrived there.
    const XAFile xa = readXAFile(parallelLinesPath);
    // Track 0 ends at 2048 + 176400 = 178448. The next multiple of 2048 is 88 * 2048 = 180224, and
    // track 1 adds 176400, giving 356624. A wrong size stops the test here, before the ranges
    // below are read.
    ASSERT_EQ(xa.bytes.size(), 356624u);
    // Ten 32-bit little-endian fields. After the magic come 2, the rate 44100 (44 ac), a zero, the
    // offsets 2048 and 180224 (00 c0 02), the size 176400 (10 b1 02) twice, the stream rate 352800
    // (20 62 05), which is 44100 * 8, and a final zero.
    const std::vector<std::uint8_t> expectedHeader = {
        0x58, 0x41, 0x33, 0x30, 0x02, 0x00, 0x00, 0x00, 0x44, 0xac, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0xc0, 0x02, 0x00, 0x10, 0xb1, 0x02, 0x00,
        0x10, 0xb1, 0x02, 0x00, 0x20, 0x62, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(xa.range(0, 40), expectedHeader);
    // Bytes 40 to 2047 are skipped by a seek and not written, so they must read back as zeros.
    EXPECT_TRUE(allZero(xa.range(40, 2048)));
    EXPECT_EQ(xa.range(2048, 178448), expectedPcm(44100, chordSignal(rate)));
    EXPECT_TRUE(allZero(xa.range(178448, 180224)));
    EXPECT_EQ(xa.range(180224, 356624), expectedPcm(44100, otherSignal()));

    const std::string driv3rPath = folder.file("driv3r.xa");
    ConvertToXA(driv3rPath, track0, track1, false, gmDriv3r);
    const std::vector<std::uint8_t> driv3r = readFileBytes(driv3rPath);
    // Has to stop the test on a mismatch: the comparisons below take iterators 4 bytes in and walk
    // both files by the length of this one.
    ASSERT_EQ(driv3r.size(), xa.bytes.size());
    EXPECT_THAT(std::vector(driv3r.begin(), driv3r.begin() + 4),
                ElementsAre(0x65, 0x34, 0x78, 0x92));
    EXPECT_TRUE(std::equal(driv3r.begin() + 4, driv3r.end(), xa.bytes.begin() + 4));
}

TEST_F(ConversionRunTest, OneTrackLeavesTrack1OutOfHeaderLogAndFile) {
    const std::string path = folder.file("one.xa");
    ScriptedOutputFile file;
    EXPECT_EQ(ConvertToXAWithOutcome({path, wav("a.wav", 1000), "", false, gmDriv3r, {}}, file),
              ConversionOutcome::Written);

    EXPECT_THAT(log.lines, ElementsAre(formatLine0, "Track #0: Loading samples",
                                       "Track #0: Writing", doneLine));
    // Without a second track there is no second seek, and the file is closed right after track 0's
    // data.
    EXPECT_THAT(file.journal, ElementsAre("open", "write 40", "seek 2048", "write 4000", "close"));
    const XAFile xa = readXAFile(path);
    EXPECT_EQ(xa.header.Track1Offset, 0);
    EXPECT_EQ(xa.header.Track1Size, 0);
    // The end of the last track is not padded to the grid: the file has 6048 bytes, not 6144.
    EXPECT_EQ(xa.bytes.size(), 2048u + 4000u);
    EXPECT_EQ(xa.track0(), expectedPcm(1000, chordSignal(rate)));
}

// Track 1 starts at the first multiple of 2048 at or after the end of
// track 0's data. PCM sizes come in steps of 4 bytes, so 2044 and 2052 stand
// on either side of the grid line.
TEST_F(ConversionRunTest, PlacesTrack1AtTheNextMultipleOf2048) {
    // The offset counts from the start of the file, while track 0's data starts at 2048, so the
    // expected offset is 2048 + track0Size rounded up to a multiple of 2048.
    struct Case {
        const char* name;
        std::int64_t track0Frames;
        bool compress;
        std::int32_t track0Size;
        std::int32_t track1Offset;
    };
    // Traced: 511 frames end at 2048 + 2044 = 4092, raised to 4096; 512 end at 4096 and stay
    // there; 513 end at 4100, raised to 6144.
    const Case cases[] = {
        {"2044 bytes are raised to the grid", 511, false, 2044, 4096},
        {"2048 bytes put track 1 directly behind, with no gap", 512, false, 2048, 4096},
        {"2052 bytes go to the next grid line", 513, false, 2052, 6144},
    };
    const std::string track1 = wav("b.wav", 9000, otherSignal());
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const std::string path = folder.file(std::string(row.name) + ".xa");
        ScriptedOutputFile file;
        const ConversionRequest request{path,         wav("a.wav", row.track0Frames), track1,
                                        row.compress, gmDriverParallelLines,          {}};
        EXPECT_EQ(ConvertToXAWithOutcome(request, file), ConversionOutcome::Written);

        const XAFile xa = readXAFile(path);
        EXPECT_EQ(xa.header.Track0Size, row.track0Size);
        EXPECT_EQ(xa.header.Track1Offset, row.track1Offset);
        // Entries 0 to 3 are the open, the header's write, the seek to 2048 and track 0's write.
        // The seek for track 1 is expected even when the file position is already right, as in the
        // 2048-byte case. With at(), a journal that is too short throws instead of being read past
        // its end.
        EXPECT_EQ(file.journal.at(4), "seek " + std::to_string(row.track1Offset));
        ASSERT_GT(xa.header.Track1Size, 0);
        // The file ends with the last byte of track 1, with nothing after it.
        EXPECT_EQ(xa.bytes.size(),
                  static_cast<size_t>(xa.header.Track1Offset + xa.header.Track1Size));
        // Covers 4 bytes in the first case (4092 to 4095), none in the second and 2044 in the
        // third (4100 to 6143).
        EXPECT_TRUE(allZero(xa.range(2048 + row.track0Size, row.track1Offset)));
        if (!row.compress) {
            EXPECT_EQ(xa.track0(), expectedPcm(row.track0Frames, chordSignal(rate)));
            EXPECT_EQ(xa.track1(), expectedPcm(9000, otherSignal()));
        }
    }
}

TEST_F(ConversionRunTest, ReplacesALongerExistingFileWhole) {
    const std::string path = folder.file("old.xa");
    // Longer than the 6048 bytes of the new file and filled with a nonzero value, so a leftover
    // would show either as a wrong size or in the skipped area behind the header.
    writeFileBytes(path, std::vector<std::uint8_t>(400000, 0xEE));

    ConvertToXA(path, wav("a.wav", 1000), "", false, gmDriv3r);

    const XAFile xa = readXAFile(path);
    EXPECT_EQ(xa.bytes.size(), 2048u + 4000u);
    EXPECT_TRUE(allZero(xa.range(40, 2048))) << "no byte of the old file may remain";
    EXPECT_EQ(xa.track0(), expectedPcm(1000, chordSignal(rate)));
}

TEST_F(ConversionRunTest, LeavesAnExistingFileUnchangedWhenATrackStageFails) {
    struct Case {
        const char* name;
        std::string track0;
        std::string track1;
        std::string errorLine;
    };
    const std::string good = wav("good.wav", 1000);
    const std::string missing = folder.file("missing.wav");
    // The first and last rows pair a good track 0 with a bad track 1, so a run that looked only at
    // track 0 would not pass.
    const Case cases[] = {
        {"a track cannot be read", good, missing, "Error: Could not read \"" + missing + "\"."},
        {"a track breaks the format rules", wav("mono.wav", 1000, chordSignal(rate), 1), "",
         "Error: All tracks are required to have 16-bit samples and 2 channels."},
        {"the tracks' rates differ", good, wav("slow.wav", 1000, chordSignal(22050), 2, 22050),
         "Error: All tracks are required to have the same sample rate."},
    };
    const std::string path = folder.file("existing.xa");
    const std::vector<std::uint8_t> before(5000, 0x5A);
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Written anew for each row, so that damage done by one case cannot hide or cause a
        // failure in the next.
        writeFileBytes(path, before);
        log.lines.clear();
        ScriptedOutputFile file;

        EXPECT_EQ(ConvertToXAWithOutcome({path, row.track0, row.track1, true, gmDriv3r, {}}, file),
                  ConversionOutcome::NotWritten);

        EXPECT_EQ(readFileBytes(path), before);
        EXPECT_THAT(file.journal, ::testing::ElementsAre("open", "discard"))
            << "the scratch file made before the work is given up";
        ASSERT_FALSE(log.lines.empty());
        // The lines before it depend on how far the run got, so only the last one is compared; the
        // assertion above keeps back() from being called on an empty log.
        EXPECT_EQ(log.lines.back(), row.errorLine);
    }
}

TEST_F(ConversionRunTest, AnXAPathInAMissingFolderIsReportedAndNothingIsCreated) {
    const std::string path = folder.file("no such folder/out.xa");

    EXPECT_EQ(runOnDisk({path, wav("a.wav", 1000), wav("b.wav", 1000), false, gmDriv3r, {}}),
              ConversionOutcome::NotWritten);

    // Found before any track is opened, with the reason.
    EXPECT_THAT(log.lines, ElementsAre("Error: Cannot write to \"" + path + "\".",
                                       "Reason: The folder does not exist."));
    // The run must not create the missing folder either.
    EXPECT_FALSE(std::filesystem::exists(folder.file("no such folder")));
}

// Every write and positioning is attempted; the failure is logged once, after
// the last write, and nothing of the new file takes the previous one's place.
TEST_F(ConversionRunTest, AFailedWriteOrPositioningIsLoggedOnceAfterTheLastWrite) {
    // The numbers count operations from 1. Write 1 is the header, write 2 track 0 and write 3
    // track 1; seek 1 goes to 2048 and seek 2 to track 1.
    struct Case {
        const char* name;
        std::set<int> failingWrites;
        std::set<int> shortWrites;
        std::set<int> failingSeeks;
    };
    const Case cases[] = {
        {"the header's write fails", {1}, {}, {}},
        {"track 0's write fails", {2}, {}, {}},
        {"track 0's write comes up short", {}, {2}, {}},
        {"positioning at track 1 fails", {}, {}, {2}},
        {"every operation fails", {1, 2, 3}, {}, {1, 2}},
    };
    const std::string track0 = wav("a.wav", 1000);
    const std::string track1 = wav("b.wav", 1000, otherSignal());
    const std::vector<std::uint8_t> before(5000, 0x5A);
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const std::string path = folder.file(std::string(row.name) + ".xa");
        writeFileBytes(path, before);
        log.lines.clear();
        ScriptedOutputFile file;
        file.failingWrites = row.failingWrites;
        file.shortWrites = row.shortWrites;
        file.failingSeeks = row.failingSeeks;

        EXPECT_EQ(ConvertToXAWithOutcome({path, track0, track1, false, gmDriv3r, {}}, file),
                  ConversionOutcome::WriteFailed);

        // The same journal for each row, because an operation is recorded whether or not it
        // succeeds. Track 1's seek goes to 6144 since 2048 + 4000 = 6048 is raised to the grid.
        // The journal ends in a discard, not a close.
        EXPECT_THAT(file.journal, ElementsAre("open", "write 40", "seek 2048", "write 4000",
                                              "seek 6144", "write 4000", "discard"));
        // Guards the end() - 4 below, which would point before the start of a shorter log.
        ASSERT_GE(log.lines.size(), 4u);
        // No "Reason:" line is expected, as this script sets no error code for the write;
        // AFailedWriteSaysWhyAndThatThePreviousFileIsUnchanged covers that case. The error names
        // the path as it was requested, the last line its absolute form.
        EXPECT_THAT(std::vector(log.lines.end() - 4, log.lines.end()),
                    ElementsAre("Track #0: Writing", "Track #1: Writing",
                                "Error: Writing to \"" + path + "\" failed.",
                                "XA: The previous file \"" + platform::absolutePath(path) +
                                    "\" is unchanged."))
            << "no closing line: the last word is what became of the previous file";
        EXPECT_EQ(readFileBytes(path), before) << "the previous file stays";
        EXPECT_FALSE(std::filesystem::exists(DiskOutputFile::scratchPathFor(path)));
    }
}

TEST_F(ConversionRunTest, ADiskFillingUpDuringTrack0LeavesNoPartialFile) {
    const std::string path = folder.file("full.xa");
    ScriptedOutputFile file;
    // Write 2 is track 0's data; the header before it goes through.
    file.shortWrites = {2};

    EXPECT_EQ(ConvertToXAWithOutcome(
                  {path, wav("a.wav", 1000), "", false, gmDriverParallelLines, {}}, file),
              ConversionOutcome::WriteFailed);

    // With no earlier file at the path, a failed run has to leave the name free, not a file
    // holding just a header or part of a track.
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(std::filesystem::exists(DiskOutputFile::scratchPathFor(path)));
}

// A device, a FIFO or a folder at the XA path is never written to, and never
// replaced by a file either.
TEST_F(ConversionRunTest, AnXAPathThatIsNoRegularFileIsRefusedBeforeAnyWrite) {
    std::vector<std::string> paths{folder.path()};
#ifndef _WIN32
    // Nobody reads from this FIFO, so a plain blocking open for writing would hang the test; the
    // path has to be refused without one.
    const std::string fifo = folder.file("fifo.xa");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    paths.insert(paths.end(), {"/dev/full", "/dev/null", fifo});
#else
    paths.push_back("NUL");
#endif
    const std::string track0 = wav("a.wav", 1000);
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        log.lines.clear();
        ScriptedOutputFile file;

        EXPECT_EQ(ConvertToXAWithOutcome({path, track0, "", false, gmDriv3r, {}}, file),
                  ConversionOutcome::NotWritten);

        // No discard follows the open, unlike in the track failures above: the open itself was
        // refused, so there is no scratch file to give up.
        EXPECT_THAT(file.journal, ElementsAre("open"));
        ASSERT_EQ(log.lines.size(), 2u);
        EXPECT_EQ(log.lines[0], "Error: Cannot write to \"" + path + "\".");
        // The rest of the line depends on what the path names, so just the common start is
        // compared.
        EXPECT_THAT(log.lines[1], ::testing::StartsWith("Reason: The path names a"));
    }
#ifndef _WIN32
    // Still the same kinds of object after the runs, so neither was replaced by a regular file.
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
#endif
}

// The error box keeps the system's "Disk full"; every other failure is told
// in words, with the file's full path and the step that failed (closing the
// file, or moving it into place); the front end's log line always in words.
TEST_F(ConversionRunTest, AFailedCloseRaisesTheIOErrorInsteadOfTheClosingLine) {
    // One failure gives two texts: what() for the error box, and a log line put together as
    // logLineHead, " failed: ", words and a full stop.
    struct Case {
        int errorCode;
        bool inMove;
        std::string text;        // what() for the error box
        std::string logLineHead; // XAIOErrorLine, up to the words
        std::string words;
    };
    const std::string path = folder.file("closed.xa");
    const std::string full = "\"" + platform::absolutePath(path) + "\"";
#ifdef _WIN32
    // Each system has its own codes for the same four situations, so the table below can be
    // shared.
    const int diskFull = ERROR_DISK_FULL, quota = ERROR_HANDLE_DISK_FULL, io = ERROR_IO_DEVICE,
              denied = ERROR_ACCESS_DENIED;
#else
    const int diskFull = ENOSPC, quota = EDQUOT, io = EIO, denied = EACCES;
#endif
    const std::string ioWords = "Input/output error (the disk or its connection failed)";
    // "Disk full" is expected from what() only when closing fails, for a full disk and for the
    // quota code alike; the log line still tells the two apart. The last row has the full-disk
    // code again, but in the move, and there what() names the step and the path. The quota words
    // come from platform::errorText because they differ between systems.
    const Case cases[] = {
        {diskFull, false, "Disk full", "Error: Closing " + full, "The disk is full"},
        {quota, false, "Disk full", "Error: Closing " + full,
         platform::errorText(platform::systemError(quota))},
        {io, false, "Closing " + full + " failed: " + ioWords, "Error: Closing " + full, ioWords},
        {denied, true, "Moving the new file to " + full + " failed: Permission denied",
         "Error: Moving the new file to " + full, "Permission denied"},
        {diskFull, true, "Moving the new file to " + full + " failed: The disk is full",
         "Error: Moving the new file to " + full, "The disk is full"},
    };
    const std::string track0 = wav("a.wav", 1000);
    const std::vector<std::uint8_t> before(100, 0x5A);
    for (const Case& row : cases) {
        SCOPED_TRACE(row.text);
        log.lines.clear();
        writeFileBytes(path, before);
        ScriptedOutputFile file;
        file.closeError = row.errorCode;
        file.closeFailsInMove = row.inMove;
        try {
            ConvertToXAWithOutcome({path, track0, "", false, gmDriv3r, {}}, file);
            // Reached only when nothing was thrown. Unlike FAIL(), ADD_FAILURE() does not leave
            // the test, so the checks below and the remaining rows still run.
            ADD_FAILURE() << "no XAIOError";
        } catch (const XAIOError& error) {
            // The exception carries the system's error code unchanged, besides the texts built
            // from it.
            EXPECT_EQ(error.code(), platform::systemError(row.errorCode));
            EXPECT_EQ(std::string(error.what()), row.text);
            EXPECT_EQ(XAIOErrorLine(error), row.logLineHead + " failed: " + row.words + ".");
            // The exception hands over the line about the previous file for its catcher to log,
            // whereas a failed write makes the run log that line itself.
            EXPECT_EQ(error.previousFileLine(), "XA: The previous file " + full + " is unchanged.");
        }
        EXPECT_THAT(log.lines, Not(Contains(doneLine)));
        EXPECT_EQ(readFileBytes(path), before) << "the previous file stays";
        EXPECT_FALSE(std::filesystem::exists(DiskOutputFile::scratchPathFor(path)));
    }
}

// A failed write says why, and the run's last line says what stands at the
// path now: the previous file, unchanged.
TEST_F(ConversionRunTest, AFailedWriteSaysWhyAndThatThePreviousFileIsUnchanged) {
#ifdef _WIN32
    const int diskFull = ERROR_DISK_FULL;
#else
    const int diskFull = ENOSPC;
#endif
    const std::string path = folder.file("music.xa");
    const std::vector<std::uint8_t> before(100, 0x5A);
    writeFileBytes(path, before);
    ScriptedOutputFile file;
    file.failingWrites = {2};
    // This code is what adds the "Reason:" line. A failed write comes back as WriteFailed even
    // with a full disk; only a failing close or move throws XAIOError.
    file.writeErrorCode = diskFull;

    EXPECT_EQ(ConvertToXAWithOutcome({path, wav("a.wav", 1000), "", false, gmDriv3r, {}}, file),
              ConversionOutcome::WriteFailed);

    ASSERT_GE(log.lines.size(), 3u);
    EXPECT_THAT(std::vector(log.lines.end() - 3, log.lines.end()),
                ::testing::ElementsAre("Error: Writing to \"" + path + "\" failed.",
                                       "Reason: The disk is full.",
                                       "XA: The previous file \"" + platform::absolutePath(path) +
                                           "\" is unchanged."));
    EXPECT_EQ(readFileBytes(path), before);
}

TEST(XAHeaderFilling, FollowsTheLayoutRules) {
    struct Case {
        const char* name;
        bool compressed;
        std::int64_t track0Size;
        std::optional<std::int64_t> track1Size;
        std::int32_t track1Offset;
    };
    // Track 1 starts at 2048 plus track 0's size, rounded up: 2048 + 2047 = 4095 gives 4096, and
    // 2048 + 2049 = 4097 gives 6144. An empty track 0 puts both tracks at 2048, and a missing
    // track 1 has offset 0. The sizes here need not be multiples of 4, since the rounding works on
    // plain bytes.
    const Case cases[] = {
        {"one track", false, 4000, std::nullopt, 0}, {"empty track 0", false, 0, 4000, 2048},
        {"2047 bytes", false, 2047, 10, 4096},       {"2048 bytes", true, 2048, 10, 4096},
        {"2049 bytes", true, 2049, 10, 6144},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // 90112 is passed in each case but must reach the header only when compressed; otherwise
        // the stream rate is worked out from the sample rate.
        const auto header =
            FillXAHeader(gmDriv3r, 44902, row.compressed, 90112, row.track0Size, row.track1Size);
        // The fields are read through this result, so an empty one has to end the test first.
        ASSERT_TRUE(header);
        EXPECT_EQ(header->Magic, XAMagicDriv3r);
        EXPECT_EQ(header->FixedTwo, 2);
        EXPECT_EQ(header->SampleRate, 44902);
        EXPECT_EQ(header->Compressed, row.compressed ? 1 : 0);
        EXPECT_EQ(header->BlockSize, row.compressed ? 2048 : 0);
        // For PCM the rate is 8 times the sample rate, here 44902 * 8 = 359216, whether or not
        // there is a second track.
        EXPECT_EQ(header->StreamRate, row.compressed ? 90112 : 44902 * 8);
        EXPECT_EQ(header->Track0Offset, 2048);
        EXPECT_EQ(header->Track0Size, row.track0Size);
        EXPECT_EQ(header->Track1Offset, row.track1Offset);
        EXPECT_EQ(header->Track1Size, row.track1Size.value_or(0));
    }
}

TEST(XAHeaderFilling, RefusesTracksWhoseOffsetsOrRatesTheHeaderCannotHold) {
    // Track 0 just under 2 GB fits, but track 1 would begin beyond 2^31 - 1.
    EXPECT_TRUE(FillXAHeader(gmDriv3r, 44100, false, 0, 2147481600, std::nullopt));
    // 2147481600 is 2^31 - 2048, so track 0 ends at exactly 2^31, already a multiple of 2048.
    // Track 1 would start there, one more than a signed 32-bit offset can hold. Without a track 1
    // that position is not stored, which is why the call above succeeds.
    EXPECT_FALSE(FillXAHeader(gmDriv3r, 44100, false, 0, 2147481600, 4));
    // The sample rate fits its field, but the PCM stream rate would be 300000000 * 8 = 2400000000,
    // above 2147483647.
    EXPECT_FALSE(FillXAHeader(gmDriv3r, 300000000, false, 0, 4, std::nullopt));
}

} // namespace
