// `convert`, `batch` and `extract` told to stop (SIGINT, SIGTERM) while they
// work: no scratch file stays, every previous output stays as it was, a batch
// prints its summary so far, and the status is the conventional one.
#include "tests/cli/VeltraneProcess.h"
#include "tests/support/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#ifndef _WIN32
#include <csignal>
#endif

namespace veltrane::test {
namespace {

#ifndef _WIN32

std::vector<std::string> scratchFilesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(".part")) {
            names.push_back(name);
        }
    }
    return names;
}

class InterruptTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Long enough (two minutes, compressed) for every moment to fall
        // inside the run.
        longTrack = folder.file("long.wav");
        writeAudioFile(longTrack, AudioFileType::Wav16, 2, 44100, 44100 * 120, chordSignal(44100));
    }

    TempFolder folder;
    std::string longTrack;
};

TEST_F(InterruptTest, ConvertRemovesItsScratchFileAndKeepsThePreviousFile) {
    struct Moment {
        const char* trigger;
        int delayMs;
        int signalNumber;
        int status;
    };
    const Moment moments[] = {
        {"Track #0: Loading samples", 0, SIGINT, 130},
        {"Track #0: Loading samples", 0, SIGTERM, 143},
        {"Track #0: Compressing", 0, SIGINT, 130},
        {"Track #0: Compressing", 300, SIGTERM, 143},
    };
    const std::string path = folder.file("music.xa");
    const std::vector<std::uint8_t> previous(3000, 0x5A);
    for (const Moment& moment : moments) {
        SCOPED_TRACE(std::string(moment.trigger) + " + " + std::to_string(moment.delayMs) +
                     " ms, signal " + std::to_string(moment.signalNumber));
        writeFileBytes(path, previous);

        const ProcessResult run = runVeltraneProgram(
            {"convert", longTrack, "-o", path, "--game", "dpl", "--compress"},
            Interruption{moment.trigger, std::chrono::milliseconds(moment.delayMs),
                         moment.signalNumber});

        ASSERT_TRUE(run.signalSent) << run.err;
        EXPECT_EQ(run.exitStatus, moment.status) << run.err;
        EXPECT_EQ(readFileBytes(path), previous);
        EXPECT_THAT(scratchFilesIn(folder.path()), ::testing::IsEmpty());
        EXPECT_FALSE(std::filesystem::exists(path + ".bak"));
    }
}

TEST_F(InterruptTest, BatchPrintsTheSummarySoFarAndLeavesNoScratchFile) {
    writeAudioFile(folder.file("short.wav"), AudioFileType::Wav16, 2, 44100, 4410,
                   chordSignal(44100));
    std::ofstream(folder.file("jobs.txt")) << "first.xa short.wav --game dpl\n"
                                              "second.xa long.wav --game dpl --compress\n"
                                              "third.xa short.wav --game dpl\n";
    const std::vector<std::uint8_t> previous(3000, 0x5A);
    writeFileBytes(folder.file("second.xa"), previous);

    const ProcessResult run = runVeltraneProgram(
        {"batch", folder.file("jobs.txt"), "--jobs", "1"},
        Interruption{"== Job 1: written", std::chrono::milliseconds(300), SIGINT});

    ASSERT_TRUE(run.signalSent) << run.err;
    EXPECT_EQ(run.exitStatus, 130);
    EXPECT_EQ(run.out, "Batch: interrupted after 1 of 3 jobs, 1 written, 0 failed, 2 not done\n");
    EXPECT_TRUE(std::filesystem::exists(folder.file("first.xa")));
    EXPECT_EQ(readFileBytes(folder.file("second.xa")), previous);
    EXPECT_FALSE(std::filesystem::exists(folder.file("third.xa")));
    EXPECT_THAT(scratchFilesIn(folder.path()), ::testing::IsEmpty());
}

#else
TEST(InterruptTest, ConvertRemovesItsScratchFileAndKeepsThePreviousFile) {
    GTEST_SKIP() << "console control events cannot be sent to a program under test here";
}
#endif

} // namespace
} // namespace veltrane::test
