// `convert`, `batch` and `extract` told to stop (SIGINT, SIGTERM) while they
// work: no scratch file stays, every previous output stays as it was, a batch
// prints its summary so far, and the status is the conventional one. The
// other ways out (the log's reader gone, a file-size limit) end as cleanly,
// and a hang-up that the caller ignores (`nohup`) stays ignored.
#include "tests/cli/VeltraneProcess.h"
#include "tests/support/TestSupport.h"

#include "cli/ExitStatus.h"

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

// Runs the built program as a child process, stops or starves it at a chosen moment, then compares
// the exit status, the messages and the files left behind with what each ending must give. The
// fixture supplies a track long enough to be caught mid-run. The tests first put down the files
// they need, then start the program directly or through a shell that sets up pipes, limits or
// ignored signals. This scan for ".part" names goes into subfolders too, and an empty result means
// that nothing was left.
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
    // Runs anew before each test and writes 44100 * 120 = 5,292,000 stereo frames, about 21 MB of
    // 16-bit samples.
    void SetUp() override {
        // Long enough (two minutes, compressed) for every moment to fall
        // inside the run.
        longTrack = folder.file("long.wav");
        writeAudioFile(longTrack, AudioFileType::Wav16, 2, 44100, 44100 * 120, chordSignal(44100));
    }

    // GoogleTest builds a new fixture object for each test, so no test sees another's files.
    TempFolder folder;
    std::string longTrack;
};

TEST_F(InterruptTest, ConvertRemovesItsScratchFileAndKeepsThePreviousFile) {
    // One point at which to interrupt: the log text to wait for, the delay after it, the signal,
    // and the exit status expected. That status is 128 plus the signal number: SIGINT is 2, giving
    // 130, and SIGTERM is 15, giving 143.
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
        // Written again on every pass, so each moment starts from the same known bytes.
        writeFileBytes(path, previous);

        const ProcessResult run = runVeltraneProgram(
            {"convert", longTrack, "-o", path, "--game", "dpl", "--compress"},
            Interruption{moment.trigger, std::chrono::milliseconds(moment.delayMs),
                         moment.signalNumber});

        // Without a signal the checks below would judge an undisturbed run. A failure here leaves
        // the whole test, so later moments are not tried.
        ASSERT_TRUE(run.signalSent) << run.err;
        EXPECT_EQ(run.exitStatus, moment.status) << run.err;
        EXPECT_THAT(run.err, ::testing::EndsWith("\nXA: Interrupted: the previous file \"" + path +
                                                 "\" is unchanged.\n"))
            << "the last line accounts for the previous file";
        EXPECT_EQ(readFileBytes(path), previous);
        EXPECT_THAT(scratchFilesIn(folder.path()), ::testing::IsEmpty());
        // A backup belongs to a replacement, and an interrupted run must not have got that far.
        EXPECT_FALSE(std::filesystem::exists(path + ".bak"));
    }
}

TEST_F(InterruptTest, BatchPrintsTheSummarySoFarAndLeavesNoScratchFile) {
    writeAudioFile(folder.file("short.wav"), AudioFileType::Wav16, 2, 44100, 4410,
                   chordSignal(44100));
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // list before the program reads it.
    std::ofstream(folder.file("jobs.txt")) << "first.xa short.wav --game dpl\n"
                                              "second.xa long.wav --game dpl --compress\n"
                                              "third.xa short.wav --game dpl\n";
    const std::vector<std::uint8_t> previous(3000, 0x5A);
    writeFileBytes(folder.file("second.xa"), previous);

    // With a single worker the jobs run in order: the 0.1 second track is written first, the
    // signal lands 300 ms later in the long second job, and the third never starts.
    const ProcessResult run = runVeltraneProgram(
        {"batch", folder.file("jobs.txt"), "--jobs", "1"},
        Interruption{"== Job 1: written", std::chrono::milliseconds(300), SIGINT});

    ASSERT_TRUE(run.signalSent) << run.err;
    EXPECT_EQ(run.exitStatus, 130);
    // The job cut short counts as not done rather than failed: 1 written + 0 failed + 2 not done =
    // 3 jobs.
    EXPECT_EQ(run.out, "Batch: interrupted after 1 of 3 jobs, 1 written, 0 failed, 2 not done\n");
    EXPECT_THAT(run.err,
                ::testing::HasSubstr("\n== Job 2/3 (line 2): XA: Interrupted: the previous "
                                     "file \"" +
                                     folder.file("second.xa") + "\" is unchanged.\n"))
        << "the job cut short accounts for its previous file";
    EXPECT_TRUE(std::filesystem::exists(folder.file("first.xa")));
    EXPECT_EQ(readFileBytes(folder.file("second.xa")), previous);
    EXPECT_FALSE(std::filesystem::exists(folder.file("third.xa")));
    EXPECT_THAT(scratchFilesIn(folder.path()), ::testing::IsEmpty());
}

// Runs script with sh, "$0" naming the built veltrane program, in folder.
ProcessResult runInShell(const std::string& folder, const std::string& script,
                         const std::optional<Interruption>& interruption = std::nullopt) {
    // After "-c" and the script, sh takes the next argument as "$0" and the one after as "$1". The
    // program's path must therefore still resolve after the cd, and if the cd fails, the && keeps
    // the command after it from running.
    return runProcess(
        "/bin/sh",
        {"-c", "cd \"$1\" && " + script, builtProgramFolder() + veltraneFileName, folder},
        interruption);
}

TEST_F(InterruptTest, LogReaderGoneEndsTheRunAndRemovesTheScratchFile) {
    const std::vector<std::uint8_t> previous(3000, 0x5A);
    writeFileBytes(folder.file("music.xa"), previous);

    // The reader takes one byte of the log and goes.
    const ProcessResult run = runInShell(
        folder.path(), "{ \"$0\" convert long.wav -o music.xa --game dpl --compress 2>&1; "
                       "echo $? > status; } | head -c1 > /dev/null");

    // This is the status of head, the last command in the pipeline. The program's own status
    // reaches the test through the file "status".
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const std::vector<std::uint8_t> status = readFileBytes(folder.file("status"));
    // 141 is 128 + 13, the shell's way of reporting death by SIGPIPE; echo adds the line break.
    EXPECT_EQ(std::string(status.begin(), status.end()), "141\n");
    EXPECT_EQ(readFileBytes(folder.file("music.xa")), previous);
    EXPECT_THAT(scratchFilesIn(folder.path()), ::testing::IsEmpty());
}

TEST_F(InterruptTest, FileSizeLimitIsAnErrorThatKeepsThePreviousFile) {
    const std::vector<std::uint8_t> previous(3000, 0x5A);
    writeFileBytes(folder.file("music.xa"), previous);

    // The limit is counted in blocks of 512 or 1024 bytes, depending on the shell, so 100 blocks
    // are far less than two minutes of uncompressed sound. Through exec the program keeps the
    // limit and its exit status comes back directly.
    const ProcessResult run = runInShell(
        folder.path(), "ulimit -f 100 && exec \"$0\" convert long.wav -o music.xa --game dpl");

    // SIGXFSZ kills a process by default, which would show as a signal status; this value requires
    // the failed write to be reported as an ordinary error.
    EXPECT_EQ(run.exitStatus, cli::ExitWriteFailed) << run.err;
    // A relative name is told in full where it says where the file is.
    EXPECT_THAT(run.err,
                ::testing::EndsWith("Error: Writing to \"music.xa\" failed.\n"
                                    "Reason: The file is too large for the file system (\"" +
                                    folder.file("music.xa") +
                                    "\").\n"
                                    "XA: The previous file \"" +
                                    folder.file("music.xa") + "\" is unchanged.\n"));
    EXPECT_EQ(readFileBytes(folder.file("music.xa")), previous);
    EXPECT_THAT(scratchFilesIn(folder.path()), ::testing::IsEmpty());
}

TEST_F(InterruptTest, HangUpIgnoredAtStartStaysIgnored) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the whole compression runs to its end, too slow in the sanitizers' build";
#endif
    // An ignored signal stays ignored across exec, while a handler would be reset. The exec also
    // gives the program the shell's process id, so the signal reaches the program and not a
    // waiting shell.
    const ProcessResult run =
        runInShell(folder.path(),
                   "trap '' HUP && exec \"$0\" convert long.wav -o music.xa --game dpl --compress",
                   Interruption{"Track #0: Compressing", std::chrono::milliseconds(0), SIGHUP});

    ASSERT_TRUE(run.signalSent) << run.err;
    // A hang-up that took effect would end the run with 128 + 1 = 129 instead.
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_THAT(run.err, ::testing::HasSubstr("XA: Convertion done!"));
    EXPECT_GT(std::filesystem::file_size(folder.file("music.xa")), 0u);
    EXPECT_THAT(scratchFilesIn(folder.path()), ::testing::IsEmpty());
}

TEST_F(InterruptTest, BatchGivesItsSummaryOnStandardErrorWhenStandardOutputIsGone) {
    writeAudioFile(folder.file("short.wav"), AudioFileType::Wav16, 2, 44100, 4410,
                   chordSignal(44100));
    std::ofstream(folder.file("jobs.txt")) << "first.xa short.wav --game dpl\n";

    // The command true exits without reading, which closes the pipe on standard output only;
    // standard error still reaches the test. The pipeline's status would be that of true, so it
    // says nothing about the program.
    const ProcessResult run = runInShell(folder.path(), "\"$0\" batch jobs.txt | true");

    EXPECT_THAT(run.err, ::testing::HasSubstr("Batch: 1 job, 1 written, 0 failed\n"));
    EXPECT_TRUE(std::filesystem::exists(folder.file("first.xa")));
}

#else
// A plain TEST, because the fixture exists only in the other branch; the skip keeps the case
// visible in the results.
TEST(InterruptTest, ConvertRemovesItsScratchFileAndKeepsThePreviousFile) {
    GTEST_SKIP() << "console control events cannot be sent to a program under test here";
}
#endif

} // namespace
} // namespace veltrane::test
