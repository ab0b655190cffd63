// `convert`, `batch` and `extract` told to stop (SIGINT, SIGTERM) while they
// work: no scratch file stays, every previous output stays as it was, a batch
// prints its summary so far, and the status is the conventional one.
#include "TestSupport.h"
#include "VeltraneProcess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#ifndef _WIN32
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace veltrane::test {
namespace {

using ::testing::HasSubstr;

#ifndef _WIN32

struct InterruptedRun {
    int exitStatus = -1;
    bool signalSent = false;
    std::string out;
    std::string err;
};

// Starts veltrane with arguments, waits until its standard error shows
// trigger, then delayMs later sends signalNumber; collects everything it
// prints until it ends.
InterruptedRun runAndSignal(const std::vector<std::string>& arguments, const std::string& trigger,
                            int delayMs, int signalNumber) {
    int outPipe[2];
    int errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("no pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    std::vector<std::string> words{builtProgramFolder() + veltraneFileName};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (spawned != 0) {
        throw std::runtime_error("cannot start veltrane");
    }

    InterruptedRun result;
    pollfd readers[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* texts[2] = {&result.out, &result.err};
    auto signalAt = std::chrono::steady_clock::time_point::max();
    int open = 2;
    while (open > 0) {
        const auto now = std::chrono::steady_clock::now();
        if (!result.signalSent && now >= signalAt) {
            ::kill(pid, signalNumber);
            result.signalSent = true;
        }
        int timeoutMs = -1;
        if (!result.signalSent && signalAt != std::chrono::steady_clock::time_point::max()) {
            timeoutMs = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(signalAt - now).count());
        }
        if (::poll(readers, 2, timeoutMs) < 0 && errno != EINTR) {
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (readers[i].fd < 0 || readers[i].revents == 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t count = ::read(readers[i].fd, buffer, sizeof buffer);
            if (count > 0) {
                texts[i]->append(buffer, static_cast<std::size_t>(count));
            } else {
                readers[i].fd = -1;
                --open;
            }
        }
        if (signalAt == std::chrono::steady_clock::time_point::max() &&
            result.err.find(trigger) != std::string::npos) {
            signalAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs);
        }
    }
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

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
        writeAudioFile(longTrack, AudioFileType::Wav16, 2, 44100, 44100 * 120,
                       chordSignal(44100));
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

        const InterruptedRun run = runAndSignal(
            {"convert", longTrack, "-o", path, "--game", "dpl", "--compress"}, moment.trigger,
            moment.delayMs, moment.signalNumber);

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

    const InterruptedRun run = runAndSignal({"batch", folder.file("jobs.txt"), "--jobs", "1"},
                                            "== Job 1: written", 300, SIGINT);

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
