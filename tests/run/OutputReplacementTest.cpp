// What becomes of the file that stood at the XA path: it stays whole until the
// new one is complete, whatever happens meanwhile, a kill included.
#include "engine/ConversionRun.h"
#include "engine/OutputFile.h"
#include "tests/run/RealModulesTest.h"
#include "tests/run/XAFileReader.h"
#include "tests/support/RunFixtures.h"
#include "tests/support/TestSupport.h"

#include "platform/File.h"
#include "platform/FileSystem.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#ifdef _WIN32
#include "platform/windows/Win32Api.h"
#else
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace veltrane;
using namespace veltrane::test;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr int rate = 44100;

std::filesystem::path toPathForTest(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

class OutputReplacementTest : public RealModulesTest {
protected:
    std::string wav(const std::string& name, std::int64_t frameCount) {
        const std::string path = folder.file(name);
        writeAudioFile(path, AudioFileType::Wav16, 2, rate, frameCount, chordSignal(rate));
        return path;
    }

    TempFolder folder;
    LogRecorder log;
};

} // namespace

TEST_F(OutputReplacementTest, ASymbolicLinkStaysALinkAndItsTargetGetsTheNewFile) {
#ifdef _WIN32
    GTEST_SKIP() << "symbolic links need a privilege on Windows";
#else
    const std::string track0 = wav("a.wav", 1000);
    std::filesystem::create_directory(folder.file("real"));
    const std::string target = folder.file("real/music.xa");
    writeFileBytes(target, Bytes(10, 1));
    const std::string link = folder.file("link.xa");
    std::filesystem::create_symlink(target, link);

    EXPECT_EQ(runOnDisk({link, track0, "", false, gmDriv3r, {}}), ConversionOutcome::Written);

    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(readFileBytes(target).size(), 2048u + 4000u);
    EXPECT_EQ(std::filesystem::directory_iterator(folder.file("real"))->path().filename(),
              "music.xa")
        << "no scratch file remains beside the target";
#endif
}

TEST_F(OutputReplacementTest, AFolderThatTakesNoNewFileIsWrittenInPlace) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX folder permissions";
#else
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root writes into any folder";
    }
    const std::string track0 = wav("a.wav", 1000);
    std::filesystem::create_directory(folder.file("locked"));
    const std::string path = folder.file("locked/music.xa");
    writeFileBytes(path, Bytes(10000, 1));
    ::chmod(folder.file("locked").c_str(), 0555);

    EXPECT_EQ(runOnDisk({path, track0, "", false, gmDriv3r, {}}), ConversionOutcome::Written);
    ::chmod(folder.file("locked").c_str(), 0755);

    EXPECT_EQ(readFileBytes(path).size(), 2048u + 4000u);
    EXPECT_EQ(log.lines.back(), "XA: Convertion done!");
#endif
}

// A name so long that ".NAME.part" cannot be made beside it: the new file is
// staged under a short name in the same folder and replaced whole, with no
// warning, and a failed run keeps the previous file. (Its "NAME.bak" cannot be
// named either: the backup is off here.)
TEST_F(OutputReplacementTest, ATargetWithoutRoomForItsScratchNameIsStillReplacedWhole) {
    const std::string track0 = wav("a.wav", 1000);
    const std::string path = folder.file(std::string(250, 'x') + ".xa");
    writeFileBytes(path, Bytes(10000, 1));
    const auto run = [&](const std::string& track) {
        DiskOutputFile file;
        file.keepPreviousFile(false);
        return ConvertToXAWithOutcome({path, track, "", false, gmDriv3r, {}}, file);
    };

    EXPECT_EQ(run(folder.file("missing.wav")), ConversionOutcome::NotWritten);
    EXPECT_EQ(readFileBytes(path), Bytes(10000, 1));

    log.lines.clear();
    EXPECT_EQ(run(track0), ConversionOutcome::Written);

    EXPECT_EQ(readFileBytes(path).size(), 2048u + 4000u);
    EXPECT_THAT(log.lines,
                ::testing::Not(::testing::Contains(::testing::HasSubstr("No new file"))));
    EXPECT_EQ(log.lines.back(), "XA: Convertion done!");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()),
                            std::filesystem::directory_iterator()),
              2)
        << "no scratch file remains beside the target";
}

// A read-only file (as copied from the game's disc) is refused for every
// user: root, whom the system lets write it, included.
TEST_F(OutputReplacementTest, AReadOnlyFileIsRefusedAndKept) {
    const std::string track0 = wav("a.wav", 1000);
    const std::string path = folder.file("music.xa");
    writeFileBytes(path, Bytes(10, 1));
    std::filesystem::permissions(path,
                                 std::filesystem::perms::owner_write |
                                     std::filesystem::perms::group_write |
                                     std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::remove);

    EXPECT_EQ(runOnDisk({path, track0, "", false, gmDriv3r, {}}), ConversionOutcome::NotWritten);

    EXPECT_EQ(log.lines, (std::vector<std::string>{"Error: Cannot write to \"" + path + "\".",
                                                   "Reason: The file is read-only."}));
    EXPECT_EQ(readFileBytes(path), Bytes(10, 1));
    std::filesystem::permissions(path, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
}

// What a run left at ".NAME.part" (it ended without moving its file) is taken
// over by the next run; a file of the user's at that name is left alone, the
// run writing under a random name instead.
TEST_F(OutputReplacementTest, AStaleScratchFileOfADeadRunIsNeitherOutputNorInTheWay) {
    const std::string track0 = wav("a.wav", 1000);
    const std::string path = folder.file("music.xa");
    const std::string scratch = DiskOutputFile::scratchPathFor(path);
    EXPECT_EQ(scratch, folder.file(".music.xa.part"));
    {
        auto dead = platform::WritableFile::holdScratchFile(scratch);
        ASSERT_TRUE(dead);
        EXPECT_EQ(dead->write("xyz", 3), 3u);
    } // the run ends without moving it

    EXPECT_EQ(runOnDisk({path, track0, "", false, gmDriv3r, {}}), ConversionOutcome::Written);

    EXPECT_EQ(readFileBytes(path).size(), 2048u + 4000u);
    EXPECT_FALSE(std::filesystem::exists(scratch));
#ifndef _WIN32
    writeFileBytes(scratch, Bytes(3000, 7)); // the user's own
    EXPECT_EQ(runOnDisk({path, track0, "", false, gmDriv3r, {}}), ConversionOutcome::Written);
    EXPECT_EQ(readFileBytes(scratch), Bytes(3000, 7));
#endif
}

#ifndef _WIN32
namespace {

// Runs a conversion in a child process that reports each operation on its
// file through a pipe, and kills it delayMs after it reported trigger.
// Returns true when the kill came before the child was done.
bool convertAndKill(const std::string& path, const std::string& track0, const std::string& trigger,
                    int delayMs) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) {
        ADD_FAILURE() << "no pipe";
        return false;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        ScriptedOutputFile file;
        file.onOperation = [&](const std::string& operation) {
            const std::string line = operation + "\n";
            (void)!::write(pipeEnds[1], line.data(), line.size());
        };
        ConvertToXAWithOutcome({path, track0, "", false, gmDriv3r, {}}, file);
        (void)!::write(pipeEnds[1], "end\n", 4);
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    std::string received;
    char c = 0;
    bool triggered = false;
    while (!triggered && ::read(pipeEnds[0], &c, 1) == 1) {
        if (c != '\n') {
            received += c;
            continue;
        }
        triggered = received == trigger;
        received.clear();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(pipeEnds[0]);
    return WIFSIGNALED(status);
}

} // namespace

// A 5-minute PCM track (52.9 MB) is written by a child process that is killed
// at several moments: when the file is opened, in the middle of the track's
// one write, and while the file is flushed, closed and moved. Each time the
// path holds either the previous file or the complete new one.
TEST_F(OutputReplacementTest, AKilledRunLeavesThePreviousFileOrTheCompleteNewOne) {
    const std::int64_t frameCount = std::int64_t{rate} * 300;
    const std::string track0 = wav("long.wav", frameCount);
    const std::string reference = folder.file("reference.xa");
    ASSERT_EQ(runOnDisk({reference, track0, "", false, gmDriv3r, {}}), ConversionOutcome::Written);
    const Bytes complete = readFileBytes(reference);
    ASSERT_EQ(complete.size(), 2048u + static_cast<std::size_t>(frameCount) * 4);
    const Bytes previous(123456, 0x5A);
    const std::string trackWrite = "write " + std::to_string(frameCount * 4);

    struct Moment {
        std::string trigger;
        int delayMs;
    };
    const Moment moments[] = {{"open", 0},      {trackWrite, 0},  {trackWrite, 5},
                              {trackWrite, 20}, {trackWrite, 60}, {"close", 0},
                              {"close", 30},    {"close", 300},   {"close", 3000}};
    int previousKept = 0;
    int completeFound = 0;
    for (const Moment& moment : moments) {
        SCOPED_TRACE(moment.trigger + " + " + std::to_string(moment.delayMs) + " ms");
        const std::string path = folder.file("music.xa");
        writeFileBytes(path, previous);

        const bool killed = convertAndKill(path, track0, moment.trigger, moment.delayMs);

        const Bytes after = readFileBytes(path);
        const bool isPrevious = after == previous;
        const bool isComplete = after == complete;
        EXPECT_TRUE(isPrevious || isComplete)
            << (killed ? "killed" : "finished") << ", " << after.size() << " bytes";
        previousKept += isPrevious ? 1 : 0;
        completeFound += isComplete ? 1 : 0;
    }
    // The early moments must have found the previous file.
    EXPECT_GE(previousKept, 2);
    std::printf("killed runs: %d left the previous file, %d the complete new one\n", previousKept,
                completeFound);

    // What a killed run left is taken over by the next run.
    EXPECT_EQ(runOnDisk({folder.file("music.xa"), track0, "", false, gmDriv3r, {}}),
              ConversionOutcome::Written);
    EXPECT_EQ(readFileBytes(folder.file("music.xa")), complete);
    EXPECT_FALSE(std::filesystem::exists(DiskOutputFile::scratchPathFor(folder.file("music.xa"))));
}

// A file with a second hard link is rewritten in place after its previous
// content is kept whole; when the disk fills during the rewrite, the error
// says where the previous file is.
TEST_F(OutputReplacementTest, AFailedRewriteInPlaceSaysWhereThePreviousFileIsKept) {
    const std::string track0 = wav("a.wav", 44100);
    const std::string path = folder.file("game.xa");
    const Bytes previous(1000, 3);
    writeFileBytes(path, previous);
    std::filesystem::create_hard_link(path, folder.file("deployed.xa"));
    rlimit unlimited{};
    ::getrlimit(RLIMIT_FSIZE, &unlimited);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ScriptedOutputFile file;
    // The disk "fills" once the new file is complete in its scratch file.
    file.onOperation = [&](const std::string& operation) {
        if (operation == "close") {
            rlimit limit = unlimited;
            limit.rlim_cur = 64 * 1024;
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
    };
    std::string account;
    try {
        ConvertToXAWithOutcome({path, track0, "", false, gmDriv3r, {}}, file);
    } catch (const XAIOError& failed) {
        account = failed.previousFileLine();
    }
    ::setrlimit(RLIMIT_FSIZE, &unlimited);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_THAT(account,
                ::testing::EndsWith("; the previous file is kept as \"" + path + ".bak\"."));
    EXPECT_EQ(readFileBytes(path + ".bak"), previous);
    EXPECT_EQ(std::filesystem::hard_link_count(path), 2u);
}
#else
TEST_F(OutputReplacementTest, AKilledRunLeavesThePreviousFileOrTheCompleteNewOne) {
    GTEST_SKIP() << "the run to kill is a forked child process";
}
#endif

// Paths are UTF-8 everywhere, converted only at the system's calls.
TEST_F(OutputReplacementTest, ConvertsATrackWithANonAsciiNameInAFolderWithSpaces) {
    const std::string subFolder = folder.file("My Music");
    std::filesystem::create_directory(toPathForTest(subFolder));
    const std::string track0 = subFolder + "/M\xC3\xA9lodie \xE2\x80\x94 \xE6\x9B\xB2 \xC3\xBC.mp3";
    // Made under a plain name: the test's own writer takes no UTF-8 path on Windows.
    const std::string plain = folder.file("plain.mp3");
    writeAudioFile(plain, AudioFileType::Mp3, 2, rate, 4410, chordSignal(rate));
    std::filesystem::rename(plain, toPathForTest(track0));
    const std::string xa = subFolder + "/\xE6\x9B\xB2 \xC3\xBC.xa";

    EXPECT_EQ(runOnDisk({xa, track0, "", false, gmDriv3r, {}}), ConversionOutcome::Written);

    EXPECT_GT(std::filesystem::file_size(toPathForTest(xa)), 2048u);
}

// The target is tried before any track is opened: a file that cannot be
// written ends the run at once with the reason, and nothing is touched.
TEST_F(OutputReplacementTest, AnUnwritableTargetIsToldWithItsReasonBeforeAnyWork) {
    const std::string track0 = wav("a.wav", 1000);
    const Bytes trackBefore = readFileBytes(track0);
    struct Row {
        const char* what;
        std::string path;
        std::string reason;
    };
    std::vector<Row> rows{
        {"a missing folder", folder.file("none/music.xa"), "Reason: The folder does not exist."},
        {"a folder", folder.file("sub"), "Reason: The path names a folder."},
    };
    std::filesystem::create_directory(toPathForTest(folder.file("sub")));
    writeFileBytes(folder.file("busy.xa"), Bytes(10, 1));
    const auto otherRun = platform::WritableFile::holdScratchFile(
        DiskOutputFile::scratchPathFor(folder.file("busy.xa")));
    ASSERT_TRUE(otherRun);
#ifdef _WIN32
    // The game playing the file holds it without sharing its writing.
    writeFileBytes(folder.file("played.xa"), Bytes(10, 1));
    const HANDLE game =
        ::CreateFileW(toPathForTest(folder.file("played.xa")).c_str(), GENERIC_READ,
                      FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(game, INVALID_HANDLE_VALUE);
    rows.push_back({"a file the game holds open", folder.file("played.xa"),
                    "Reason: The file is in use by another program (if it is the game's file, "
                    "the game may be running)."});
#else
    if (::geteuid() == 0) {
        // Another user's link in a folder open to all, owned by root.
        std::filesystem::create_directory(folder.file("shared"));
        ::chmod(folder.file("shared").c_str(), 01777);
        writeFileBytes(folder.file("victim"), Bytes(10, 1));
        std::filesystem::create_symlink(folder.file("victim"), folder.file("shared/out.xa"));
        ASSERT_EQ(::lchown(folder.file("shared/out.xa").c_str(), 65534, 65534), 0);
        rows.push_back({"another user's link in a shared folder", folder.file("shared/out.xa"),
                        "Reason: The path is a symbolic link that another user made; it is not "
                        "followed."});
    }
#endif
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        log.lines.clear();

        EXPECT_EQ(runOnDisk({row.path, track0, "", true, gmDriv3r, {}}),
                  ConversionOutcome::NotWritten);

        EXPECT_EQ(log.lines, (std::vector<std::string>{
                                 "Error: Cannot write to \"" + row.path + "\".", row.reason}));
    }
#ifdef _WIN32
    ::CloseHandle(game);
    EXPECT_EQ(readFileBytes(folder.file("played.xa")), Bytes(10, 1));
#else
    if (::geteuid() == 0) {
        EXPECT_EQ(readFileBytes(folder.file("victim")), Bytes(10, 1));
    }
#endif
    // Another run writing the same file: a text of its own, and nothing of
    // that run's is touched.
    log.lines.clear();
    EXPECT_EQ(runOnDisk({folder.file("busy.xa"), track0, "", true, gmDriv3r, {}}),
              ConversionOutcome::NotWritten);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"Error: Another conversion is writing \"" +
                                                   folder.file("busy.xa") + "\"."}));
    EXPECT_TRUE(std::filesystem::exists(
        toPathForTest(DiskOutputFile::scratchPathFor(folder.file("busy.xa")))));
    EXPECT_EQ(readFileBytes(folder.file("busy.xa")), Bytes(10, 1));
    EXPECT_EQ(readFileBytes(track0), trackBefore);
    EXPECT_FALSE(std::filesystem::exists(toPathForTest(folder.file("none"))));
}

// A full disk when the scratch file is made is told as such (shown through a
// file object, since a test cannot fill a disk).
TEST_F(OutputReplacementTest, AFullDiskAtTheStartIsToldAsSuch) {
    class FullDiskFile final
        : public OutputFile{public : bool open(const std::string&) override{return false;
}
bool seekTo(std::int64_t) override {
    return false;
}
std::size_t write(const std::uint8_t*, std::size_t) override {
    return 0;
}
std::error_code close() override {
    return {};
}
bool isOpen() const override {
    return false;
}
#ifdef _WIN32
std::error_code openError() const override {
    return platform::systemError(ERROR_DISK_FULL);
}
#else
std::error_code openError() const override {
    return platform::systemError(ENOSPC);
}
#endif
}
file;
const std::string path = folder.file("music.xa");

EXPECT_EQ(ConvertToXAWithOutcome({path, wav("a.wav", 1000), "", false, gmDriv3r, {}}, file),
          ConversionOutcome::NotWritten);

EXPECT_EQ(log.lines, (std::vector<std::string>{"Error: Cannot write to \"" + path + "\".",
                                               "Reason: The disk is full."}));
}

TEST_F(OutputReplacementTest, TheReplacedFileIsKeptOnceAndTheLogSaysSo) {
    const std::string track0 = wav("a.wav", 1000);
    const std::string path = folder.file("Music01.xa");
    const std::string bak = folder.file("Music01.xa.bak");
    writeFileBytes(path, Bytes(10, 1));

    ASSERT_EQ(runOnDisk({path, track0, "", false, gmDriv3r, {}}), ConversionOutcome::Written);
    EXPECT_THAT(std::vector(log.lines.end() - 2, log.lines.end()),
                ::testing::ElementsAre("XA: Kept the previous file as \"" + bak + "\".",
                                       "XA: Convertion done!"));
    EXPECT_EQ(readFileBytes(bak), Bytes(10, 1));

    log.lines.clear();
    ASSERT_EQ(runOnDisk({path, track0, "", false, gmDriv3r, {}}), ConversionOutcome::Written);
    EXPECT_EQ(log.lines.back(), "XA: Convertion done!");
    EXPECT_EQ(log.lines.end()[-2], "Track #0: Writing") << "no second backup";
    EXPECT_EQ(readFileBytes(bak), Bytes(10, 1)) << "the oldest file stays";
    EXPECT_EQ(log.lines.front(), "Warning: The previous file \"" + platform::absolutePath(path) +
                                     "\" will not be kept: \"" + platform::absolutePath(bak) +
                                     "\" already exists and is never replaced.")
        << "said before the run";
}

// Whatever stands at the backup's name keeps the previous file from being
// kept there; the log says so, and why, before any work.
TEST_F(OutputReplacementTest, APreviousFileThatCannotBeKeptIsToldBeforeTheRun) {
    const std::string track0 = wav("a.wav", 1000);
    const std::string path = folder.file("music.xa");
    const std::string bak = platform::absolutePath(path + ".bak");
    struct Row {
        const char* what;
        std::function<void()> plant;
        std::string why;
    };
    std::vector<Row> rows{
        {"a folder", [&] { std::filesystem::create_directory(toPathForTest(path + ".bak")); },
         "a folder stands at \"" + bak + "\""},
    };
#ifndef _WIN32
    rows.push_back({"a link (another user's, say)",
                    [&] { std::filesystem::create_symlink("/nowhere", path + ".bak"); },
                    "a symbolic link stands at \"" + bak + "\", and it is not followed"});
    rows.push_back({"a FIFO", [&] { ASSERT_EQ(::mkfifo((path + ".bak").c_str(), 0600), 0); },
                    "something that is not a file (a device or a pipe) stands at \"" + bak + "\""});
#endif
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        log.lines.clear();
        writeFileBytes(path, Bytes(10, 1));
        row.plant();

        ASSERT_EQ(runOnDisk({path, track0, "", false, gmDriv3r, {}}), ConversionOutcome::Written);

        ASSERT_FALSE(log.lines.empty());
        EXPECT_EQ(log.lines.front(), "Warning: The previous file \"" +
                                         platform::absolutePath(path) +
                                         "\" will not be kept: " + row.why + ".");
        EXPECT_EQ(log.lines.back(), "XA: Convertion done!");
        std::filesystem::remove_all(toPathForTest(path + ".bak"));
    }

    // Without a previous file, or with backups turned off, nothing is said.
    log.lines.clear();
    std::filesystem::remove(toPathForTest(path));
    std::filesystem::create_directory(toPathForTest(path + ".bak"));
    ASSERT_EQ(runOnDisk({path, track0, "", false, gmDriv3r, {}}), ConversionOutcome::Written);
    EXPECT_THAT(log.lines, ::testing::Not(::testing::Contains(::testing::StartsWith("Warning"))));
}

// A compressed track shorter than one block would give a file without a
// single block, which no player takes: refused, nothing written.
TEST_F(OutputReplacementTest, ACompressedTrackShorterThanOneBlockIsRefused) {
    const std::string longTrack = wav("long.wav", 44100);
    const std::string shortTrack = wav("short.wav", 882); // 20 ms
    struct Row {
        const char* what;
        std::string track0;
        std::string track1;
        std::string errorLine;
    };
    const Row rows[] = {
        {"track 0", shortTrack, "",
         "Error: Track #0 is shorter than one compressed block (882 frames)."},
        {"track 1", longTrack, shortTrack,
         "Error: Track #1 is shorter than one compressed block (882 frames)."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string path = folder.file("short.xa");
        writeFileBytes(path, Bytes(10, 1));
        log.lines.clear();

        EXPECT_EQ(runOnDisk({path, row.track0, row.track1, true, gmDriv3r, {}}),
                  ConversionOutcome::NotWritten);

        ASSERT_FALSE(log.lines.empty());
        EXPECT_EQ(log.lines.back(), row.errorLine);
        EXPECT_EQ(readFileBytes(path), Bytes(10, 1));
        EXPECT_FALSE(std::filesystem::exists(toPathForTest(folder.file("short.xa.bak"))));
    }
}
