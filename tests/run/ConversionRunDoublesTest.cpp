// The conversion run where the real modules cannot show the behaviour: a
// compressor that fails or reports odd sizes, and the exact order in which
// sources are given back.
#include "engine/Audiere.h"
#include "engine/ConversionRun.h"
#include "engine/IMAHeader.h"
#include "tests/run/XAFileReader.h"
#include "tests/support/RunStateWithDoubles.h"
#include "tests/support/ScriptedOutputFile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>

using namespace veltrane;
using namespace veltrane::test;
using ::testing::ElementsAreArray;

namespace {

// The run owns its tracks; the fixture's stay empty.
class ConversionRunWithDoublesTest : public RunStateWithDoubles {
protected:
    // Interleaves the file's operations with the doubles' events and the log.
    void record(ScriptedOutputFile& file) {
        // The prefix marks file operations in the recorder's single list, which lets a test
        // compare their order with releases and log lines. The callback must be set before the run
        // starts.
        file.onOperation = [this](const std::string& operation) {
            recorder.record("file: " + operation);
        };
    }

    // What happened after the last track was decoded.
    std::vector<std::string> eventsAfterLoading() const {
        // Searching backwards finds the last read, and base() of that reverse iterator points to
        // the event after it. From open, read a, read b, write 40, only the write remains. Without
        // any read, base() is the beginning and the whole list is returned, which the row with the
        // failing open relies on.
        const auto& events = recorder.events();
        auto lastRead = std::find_if(events.rbegin(), events.rend(), [](const std::string& event) {
            return event.starts_with("read(");
        });
        return {lastRead.base(), events.end()};
    }
};

TEST_F(ConversionRunWithDoublesTest,
       ReleasesBuffersThenTrack1ThenTrack0OnEveryPathThatReachesTheFile) {
    // 1000 stereo frames of 16-bit samples are 4000 bytes a track. Track 0 ends at 2048 + 4000 =
    // 6048, so track 1 starts at the next multiple of 2048, which is 6144.
    modules.decoder().scriptSource("a.wav", {.frameCount = 1000});
    modules.decoder().scriptSource("b.wav", {.frameCount = 1000});
    const std::string path = modules.file("out.xa");
    // The file is opened before the first track is read.
    const std::vector<std::string> writing = {
        "file: write 40",         "log: Track #0: Writing", "file: seek 2048", "file: write 4000",
        "log: Track #1: Writing", "file: seek 6144",        "file: write 4000"};
    const std::vector<std::string> released = {"unref(b.wav)", "unref(a.wav)"};
    auto concat = [](std::vector<std::vector<std::string>> parts) {
        std::vector<std::string> all;
        for (const auto& part : parts) {
            all.insert(all.end(), part.begin(), part.end());
        }
        return all;
    };

    struct Case {
        const char* name;
        bool failOpen;
        std::set<int> failingWrites;
        int closeError;
        std::vector<std::string> expected;
    };
    // When the open fails, no track has been loaded, so no release is expected and "file: open"
    // itself is in the list. In the other rows it comes before the reads and is cut off. A failed
    // write still shows the full writing sequence, then discard takes the place of close.
    const Case cases[] = {
        {"written",
         false,
         {},
         0,
         concat({writing, {"file: close"}, released, {"log: XA: Convertion done!"}})},
        {"the file cannot be created",
         true,
         {},
         0,
         {"file: open", "log: Error: Cannot write to \"" + path + "\"."}},
        {"a write fails",
         false,
         {2},
         0,
         concat({writing,
                 {"log: Error: Writing to \"" + path + "\" failed.", "file: discard"},
                 released,
                 {"log: XA: The previous file \"" + platform::absolutePath(path) +
                  "\" is unchanged."}})},
        // The error passes only after everything is given back.
        {"the close fails",
         false,
         {},
         5,
         concat({writing,
                 {"file: close"},
                 released,
                 {"raised: Closing \"" + platform::absolutePath(path) +
                  "\" failed: " + platform::errorText(platform::systemError(5))}})},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // The recorder is shared by the rows. The row with the failing open has no read of its
        // own, so without this the search would stop at the previous row's last read and return
        // that row's events too.
        recorder.clear();
        ScriptedOutputFile file;
        file.failOpen = row.failOpen;
        file.failingWrites = row.failingWrites;
        file.closeError = row.closeError;
        record(file);
        // The exception is recorded as an event too, so its place after the releases can be
        // checked. In a row that expects none, it would appear as a surplus event and fail the
        // comparison.
        try {
            ConvertToXAWithOutcome({path, "a.wav", "b.wav", false, gmDriv3r, {}}, file);
        } catch (const XAIOError& error) {
            recorder.record(std::string("raised: ") + error.what());
        }
        EXPECT_THAT(eventsAfterLoading(), ElementsAreArray(row.expected));
    }
}

TEST_F(ConversionRunWithDoublesTest, AFailingCompressorLeavesAnExistingFileUnchanged) {
    modules.decoder().scriptSource("a.wav", {.frameCount = 10000});
    // The literal does not fit a signed 32-bit integer, hence the cast. The result is negative,
    // which marks a failed manager, and it is the code behind the reason in the last log line.
    // Only a compressed run asks for a manager, so the run below sets that flag.
    modules.compressor().setManagerResult(static_cast<std::int32_t>(0x80010002));
    const std::string path = modules.file("existing.xa");
    const std::vector<std::uint8_t> before(3000, 0x77);
    writeFileBytes(path, before);
    ScriptedOutputFile file;

    EXPECT_EQ(ConvertToXAWithOutcome({path, "a.wav", "", true, gmDriv3r, {}}, file),
              ConversionOutcome::NotWritten);

    EXPECT_EQ(readFileBytes(path), before);
    EXPECT_THAT(file.journal, ::testing::ElementsAre("open", "discard"))
        << "the scratch file made before the work is given up";
    // back() on an empty list is undefined, so the test stops here if nothing was logged.
    ASSERT_FALSE(recorder.logLines().empty());
    EXPECT_EQ(recorder.logLines().back(),
              "Error: Loading IMA compressor failed. Reason: Handler_OutOfMemory.");
}

// Compressed sizes that are not whole blocks can come only from a compressor
// that reports them; the writer must still place track 1 on the 2048 grid.
TEST_F(ConversionRunWithDoublesTest, PlacesTrack1ByTheCompressedSizeOfTrack0) {
    // 4082 stereo frames are two whole blocks of S = 4082 samples: 4096
    // compressed bytes.
    modules.decoder().scriptSource("a.wav", {.frameCount = 4082});
    modules.decoder().scriptSource("b.wav", {.frameCount = 4082});
    // Each offset is 2048 plus the size, rounded up to a multiple of 2048: 2047 gives 4095 and so
    // 4096, 2048 gives exactly 4096, and 2049 gives 4097 and so 6144. An empty track 0 leaves
    // track 1 at 2048.
    const std::pair<std::int32_t, std::int32_t> cases[] = {
        {0, 2048}, {2047, 4096}, {2048, 4096}, {2049, 6144}};
    int runCount = 0;
    for (auto [track0Size, track1Offset] : cases) {
        SCOPED_TRACE("Track0Size " + std::to_string(track0Size));
        const std::string path = modules.file("sized.xa");
        // The compressor counts its loads across runs: two a run, track 0 first.
        const int track0Load = 2 * runCount;
        const int track1Load = 2 * runCount + 1;
        ++runCount;
        modules.compressor().scriptCompressedSize(track0Load, track0Size);
        ScriptedOutputFile file;

        EXPECT_EQ(
            ConvertToXAWithOutcome({path, "a.wav", "b.wav", true, gmDriverParallelLines, {}}, file),
            ConversionOutcome::Written);

        // An empty track 0 is still expected to produce its seek and a "write 0". The gap before
        // track 1 is crossed by a seek alone, with no write for the padding.
        EXPECT_THAT(
            file.journal,
            ElementsAreArray({std::string("open"), std::string("write 40"),
                              std::string("seek 2048"), "write " + std::to_string(track0Size),
                              "seek " + std::to_string(track1Offset), std::string("write 4096"),
                              std::string("close")}));
        const XAFile xa = readXAFile(path);
        EXPECT_EQ(xa.header.Compressed, 1);
        EXPECT_EQ(xa.header.BlockSize, 2048);
        EXPECT_EQ(xa.header.SampleRate, 44902) << "the rate fitted to S = 4082";
        EXPECT_EQ(xa.header.StreamRate, 11 * 8192);
        EXPECT_EQ(xa.header.Track0Size, track0Size);
        EXPECT_EQ(xa.header.Track1Offset, track1Offset);
        EXPECT_EQ(xa.header.Track1Size, 4096);
        // The loops below index into both tracks, so a wrong length stops the test first. For a
        // track 0 of 2049 bytes the file has 6144 + 4096 = 10240.
        ASSERT_EQ(xa.bytes.size(), static_cast<size_t>(track1Offset + 4096));
        const std::vector<std::uint8_t> track0 = xa.track0();
        const std::vector<std::uint8_t> track1 = xa.track1();
        // The expected bytes are computed from the load number and the position, which ties each
        // track to its own load. ASSERT ends the test at the first difference instead of reporting
        // thousands.
        for (std::int64_t i = 0; i < track0Size; ++i) {
            ASSERT_EQ(track0[i], FakeCompressor::compressedByte(track0Load, i)) << i;
        }
        for (std::int64_t i = 0; i < 4096; ++i) {
            ASSERT_EQ(track1[i], FakeCompressor::compressedByte(track1Load, i)) << i;
        }
        // The gap runs from the end of track 0 up to track 1: 2047 bytes for a size of 2049 and
        // one byte for 2047. For 0 and 2048 it is empty, and all_of is true for an empty range.
        const auto gap = xa.range(2048 + track0Size, track1Offset);
        EXPECT_TRUE(std::all_of(gap.begin(), gap.end(), [](std::uint8_t b) { return b == 0; }));
    }
}

} // namespace
