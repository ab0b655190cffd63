// A game's soundtrack as a folder of XA files: `info FOLDER` lists every file
// with its kind and whether it was replaced, and `restore` puts the originals
// kept as NAME.bak back, on real files in a real folder.
#include "tests/cli/VeltraneProcess.h"
#include "tests/cli/VeltraneRun.h"
#include "tests/cli/XAFixtures.h"
#include "tests/support/TestSupport.h"

#include "format/XAHeader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>

namespace veltrane::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A valid XA file: PCM tracks of the given frame counts at 8000 Hz (a second
// is 8000 frames), or one or two compressed tracks of whole blocks.
std::vector<std::uint8_t> pcmXA(TGame game, std::int32_t frames0, std::int32_t frames1 = -1,
                                std::uint8_t fill = 1) {
    const std::vector<std::uint8_t> track0(static_cast<std::size_t>(frames0) * 4, fill);
    const std::vector<std::uint8_t> track1(frames1 < 0 ? 0 : static_cast<std::size_t>(frames1) * 4,
                                           fill);
    return xaFileBytes(pcmHeader(game, 8000, static_cast<std::int32_t>(track0.size()),
                                 frames1 < 0 ? -1 : static_cast<std::int32_t>(track1.size())),
                       track0, track1);
}

std::vector<std::uint8_t> compressedXA(TGame game, int blocks0) {
    const std::int64_t framesPerBlock = imaFramesPerBlock(XACompressedBlockSize);
    const auto rate = static_cast<std::int32_t>(framesPerBlock * 11);
    const std::vector<std::uint8_t> track0(static_cast<std::size_t>(blocks0) * 2048, 0);
    const std::optional<TXAHeader> header =
        FillXAHeader(game, rate, true, static_cast<std::int32_t>(compressedStreamRate(11)),
                     static_cast<std::int64_t>(track0.size()), std::nullopt);
    return xaFileBytes(*header, track0);
}

class SoundtrackFolder : public ::testing::Test {
protected:
    // a.xa: replaced, its original a.xa.bak kept; b.xa: compressed, never
    // replaced; sub/c.xa: its .bak is no XA file; sub/d.XA: cut inside its
    // header; notes.txt: not an XA file by name, not listed.
    SoundtrackFolder() {
        std::filesystem::create_directories(folder.file("sub"));
        writeFileBytes(folder.file("a.xa"), pcmXA(gmDriverParallelLines, 8000, 12000));
        writeFileBytes(folder.file("a.xa.bak"), pcmXA(gmDriv3r, 60 * 8000 + 4000, -1, 7));
        writeFileBytes(folder.file("b.xa"), compressedXA(gmDriv3r, 11));
        writeFileBytes(folder.file("sub/c.xa"), pcmXA(gmDriv3r, 16000));
        std::ofstream(folder.file("sub/c.xa.bak")) << "not the original";
        writeFileBytes(folder.file("sub/d.XA"), {0x58, 0x41, 0x33, 0x30, 2, 0, 0, 0});
        std::ofstream(folder.file("notes.txt")) << "notes";
    }

    TempFolder folder;
};

TEST_F(SoundtrackFolder, InfoListsEveryXAFileInPathOrderWithItsKindAndWhetherItWasReplaced) {
    const VeltraneRun run = runVeltrane({"info", folder.path()});
    EXPECT_EQ(run.exitStatus, 3); // one file is not a valid XA file
    EXPECT_EQ(run.out, "FILE      GAME    TRACKS  RATE      AUDIO       LENGTH\n"
                       "a.xa      dpl     2       8000 Hz   PCM         0:01, 0:02  replaced\n"
                       "b.xa      driv3r  1       22451 Hz  compressed  0:01\n"
                       "sub/c.xa  driv3r  1       8000 Hz   PCM         0:02\n"
                       "sub/d.XA  invalid: the file is 8 bytes long, too short for the 40-byte XA "
                       "header\n");
    EXPECT_EQ(run.err, "veltrane: 1 of 4 files is not a valid XA file\n");
}

TEST_F(SoundtrackFolder, InfoJsonGivesTheSameRecords) {
    const VeltraneRun run = runVeltrane({"info", folder.path(), "--json"});
    EXPECT_EQ(run.exitStatus, 3);
    EXPECT_THAT(run.out, HasSubstr("[\n  {\n    \"file\": \"a.xa\",\n    \"valid\": true,\n"
                                   "    \"game\": \"dpl\",\n    \"trackCount\": 2,\n"
                                   "    \"sampleRate\": 8000,\n    \"compressed\": false,\n"
                                   "    \"tracks\": [{\"index\": 0, \"durationSeconds\": 1.000, "
                                   "\"length\": \"0:01\"}, {\"index\": 1, \"durationSeconds\": "
                                   "1.500, \"length\": \"0:02\"}],\n    \"replaced\": true\n  },"));
    EXPECT_THAT(run.out, HasSubstr("\"file\": \"sub/c.xa\",\n    \"valid\": true,"));
    EXPECT_THAT(run.out, HasSubstr("    \"file\": \"sub/d.XA\",\n    \"valid\": false,\n"
                                   "    \"problem\": \"the file is 8 bytes long, too short for "
                                   "the 40-byte XA header\"\n  }\n]\n"));
}

TEST_F(SoundtrackFolder, RestoreDryRunListsAndChangesNothing) {
    const auto before = readFileBytes(folder.file("a.xa"));
    const VeltraneRun run = runVeltrane({"restore", folder.path(), "--dry-run"});
    EXPECT_EQ(run.exitStatus, 1); // sub/c.xa's backup is left
    EXPECT_EQ(run.out, "Would restore \"a.xa\"\n"
                       "Left \"sub/c.xa\": its backup is not an XA file: "
                       "its first bytes are 6E 6F 74 20, neither Driv3r's identifier (65 34 78 "
                       "92) nor Driver Parallel Lines' (58 41 33 30, \"XA30\")\n"
                       "Restore (dry run): 1 to restore, 1 left\n");
    EXPECT_EQ(readFileBytes(folder.file("a.xa")), before);
    EXPECT_TRUE(std::filesystem::exists(folder.file("a.xa.bak")));
}

TEST_F(SoundtrackFolder, RestorePutsEachValidBackupBackAndLeavesAnInvalidOne) {
    const auto original = readFileBytes(folder.file("a.xa.bak"));
    const auto kept = readFileBytes(folder.file("sub/c.xa"));
    // The real program, as a user runs it.
    const ProcessResult run = runVeltraneProgram({"restore", folder.path()});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_THAT(run.out, HasSubstr("Restored \"a.xa\"\n"));
    EXPECT_THAT(run.out, HasSubstr("Restore: 1 restored, 1 left\n"));
    EXPECT_EQ(readFileBytes(folder.file("a.xa")), original);
    EXPECT_FALSE(std::filesystem::exists(folder.file("a.xa.bak")));
    EXPECT_EQ(readFileBytes(folder.file("sub/c.xa")), kept);
    EXPECT_TRUE(std::filesystem::exists(folder.file("sub/c.xa.bak")));
    // Nothing of the replacement is left behind.
    EXPECT_FALSE(std::filesystem::exists(folder.file(".a.xa.part")));

    const VeltraneRun listed = runVeltrane({"info", folder.path()});
    EXPECT_THAT(listed.out, HasSubstr("a.xa      driv3r  1       8000 Hz   PCM         1:01\n"));
    EXPECT_THAT(listed.out, Not(HasSubstr("replaced")));
}

TEST_F(SoundtrackFolder, RestoreOfOneFile) {
    struct Case {
        const char* name;
        std::string path;
        int exitStatus;
        std::string outOrErr;
    };
    const Case cases[] = {
        {"a file with a valid backup", folder.file("a.xa"), 0,
         "Restored \"" + folder.file("a.xa") + "\"\nRestore: 1 restored, 0 left\n"},
        {"a file without a backup", folder.file("b.xa"), 1,
         "Left \"" + folder.file("b.xa") + "\": it has no backup\nRestore: 0 restored, 1 left\n"},
        {"a path where nothing stands", folder.file("none.xa"), 3,
         "veltrane: \"" + folder.file("none.xa") + "\" does not exist\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const VeltraneRun run = runVeltrane({"restore", c.path});
        EXPECT_EQ(run.exitStatus, c.exitStatus);
        EXPECT_EQ(c.exitStatus == 3 ? run.err : run.out, c.outOrErr);
    }
    // A backup whose XA file is gone brings it back.
    writeFileBytes(folder.file("e.xa.bak"), pcmXA(gmDriv3r, 8000));
    EXPECT_EQ(runVeltrane({"restore", folder.file("e.xa")}).exitStatus, 0);
    EXPECT_EQ(readFileBytes(folder.file("e.xa")), pcmXA(gmDriv3r, 8000));
}

#ifndef _WIN32
// A restore killed or interrupted at any moment leaves every XA file whole,
// the file it was or its original, and every backup not yet put back.
TEST(SoundtrackRestore, AKillLeavesEveryFileWhole) {
    struct Moment {
        const char* name;
        int signalNumber;
        int delayMs;
    };
    const Moment moments[] = {
        {"SIGKILL at once", SIGKILL, 0},
        {"SIGKILL a moment in", SIGKILL, 40},
        {"SIGINT a moment in", SIGINT, 40},
    };
    // Large enough that the copies take a while: 8 MB each.
    const std::vector<std::uint8_t> replaced = pcmXA(gmDriverParallelLines, 2 * 1024 * 1024, -1, 3);
    const std::vector<std::uint8_t> original = pcmXA(gmDriv3r, 2 * 1024 * 1024, -1, 9);
    constexpr int FileCount = 6;
    for (const Moment& moment : moments) {
        SCOPED_TRACE(moment.name);
        TempFolder folder;
        for (int i = 0; i < FileCount; ++i) {
            const std::string xa = folder.file("m" + std::to_string(i) + ".xa");
            writeFileBytes(xa, replaced);
            writeFileBytes(xa + ".bak", original);
        }
        const ProcessResult run = runVeltraneProgram(
            {"restore", folder.path()},
            Interruption{"", std::chrono::milliseconds(moment.delayMs), moment.signalNumber});
        for (int i = 0; i < FileCount; ++i) {
            const std::string xa = folder.file("m" + std::to_string(i) + ".xa");
            const std::vector<std::uint8_t> now = readFileBytes(xa);
            EXPECT_TRUE(now == replaced || now == original) << xa;
            if (std::filesystem::exists(xa + ".bak")) {
                EXPECT_EQ(readFileBytes(xa + ".bak"), original) << xa;
            } else {
                EXPECT_EQ(now, original) << xa;
            }
        }
        if (moment.signalNumber == SIGINT && run.signalSent) {
            // An interrupt removes the scratch file of the copy under way.
            for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
                EXPECT_THAT(entry.path().filename().string(), Not(HasSubstr(".part")));
            }
        }
    }
}
#endif

} // namespace
} // namespace veltrane::test
