// Paths as Windows users meet them, checked on every system: names in any
// script with blanks, an XA file another program holds open, and targets that
// cannot take an XA file (a read-only file, a folder).
#include "tests/cli/VeltraneProcess.h"
#include "tests/cli/VeltraneRun.h"
#include "tests/support/TestSupport.h"

#include "platform/FileSystem.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace veltrane::test {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using Bytes = std::vector<std::uint8_t>;

constexpr int rate = 22050;
constexpr std::int64_t frames = 3000;
const std::size_t pcmFileSize = 2048 + frames * 4;

class ConvertPaths : public ::testing::Test {
protected:
    std::string wav(const std::string& name) {
        const std::string path = folder.file(name);
        writeAudioFile(path, AudioFileType::Wav16, 2, rate, frames, chordSignal(rate));
        return path;
    }

    TempFolder folder;
};

// Through the real program: the names cross its command line and its console.
TEST_F(ConvertPaths, NamesInAnyScriptWithBlanksConvertAndReadBack) {
    const std::string music = folder.file("My Music — ü");
    std::filesystem::create_directory(fsPath(music));
    const std::string track = music + "/Mélodie — 曲 ü.mp3";
    writeAudioFile(track, AudioFileType::Mp3, 2, 44100, 44100, chordSignal(44100));
    const std::string xa = music + "/曲 ü.xa";

    const ProcessResult run =
        runVeltraneProgram({"convert", track, "-o", xa, "--game", "dpl", "--compress"});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_THAT(run.err, HasSubstr("XA: Convertion done!"));

    const ProcessResult info = runVeltraneProgram({"info", xa});
    EXPECT_EQ(info.exitStatus, 0) << info.err;
    const ProcessResult extract = runVeltraneProgram({"extract", xa, "-o", music + "/wav ü"});
    EXPECT_EQ(extract.exitStatus, 0) << extract.err;
    EXPECT_TRUE(std::filesystem::is_regular_file(fsPath(music + "/wav ü/曲 ü.track0.wav")));

    // The log shows the name as it was given, in the console's UTF-8.
    const std::string missing = music + "/Ölfaß 歌.ogg";
    const ProcessResult unreadable =
        runVeltraneProgram({"convert", missing, "-o", xa, "--game", "dpl"});
    EXPECT_EQ(unreadable.exitStatus, 1);
    EXPECT_EQ(unreadable.err, "Error: \"" + missing + "\" does not exist.\n");
}

// A player or the game may hold the XA file open while it is replaced. Where
// the system lets the file be replaced (Linux always, Windows when the holder
// shares deletion) the new file is complete; where it does not, the run says
// so and the previous file stays whole. Never a mix, never a leftover.
TEST_F(ConvertPaths, AnXAFileHeldOpenElsewhereIsReplacedWholeOrKeptWhole) {
    const std::string track = wav("a.wav");
    const std::string xa = folder.file("held.xa");
    const Bytes previous(5000, 7);
    writeFileBytes(xa, previous);

    VeltraneRun run;
    {
        std::ifstream holder(fsPath(xa), std::ios::binary);
        ASSERT_TRUE(holder);
        run = runVeltrane({"convert", track, "-o", xa, "--game", "dpl"});
        // What the holder reads is still the previous file.
        std::vector<char> held(previous.size());
        holder.read(held.data(), static_cast<std::streamsize>(held.size()));
        EXPECT_EQ(Bytes(held.begin(), held.end()), previous);
    }

    const Bytes after = readFileBytes(xa);
    if (run.exitStatus == 0) {
        EXPECT_EQ(after.size(), pcmFileSize);
        EXPECT_THAT(run.err, Not(HasSubstr("Error")));
    } else {
        // Written completely, the new file cannot take the place of the old.
        EXPECT_EQ(run.exitStatus, 5) << run.err;
        // Said to be the move, with the full path, and that nothing was lost.
        const std::string full = "\"" + platform::absolutePath(xa) + "\"";
        EXPECT_THAT(run.err, HasSubstr("Error: Moving the new file to " + full + " failed: "));
        EXPECT_THAT(run.err, EndsWith("XA: The previous file " + full + " is unchanged.\n"));
        EXPECT_EQ(after, previous);
    }
#ifdef _WIN32
    // The holder opened without sharing deletion, as most programs do.
    EXPECT_EQ(run.exitStatus, 5) << "the held file cannot be replaced on Windows";
#else
    EXPECT_EQ(run.exitStatus, 0);
#endif
    EXPECT_FALSE(std::filesystem::exists(fsPath(folder.file(".held.xa.part"))));

    // Once let go, the file is replaced.
    EXPECT_EQ(runVeltrane({"convert", track, "-o", xa, "--game", "dpl"}).exitStatus, 0);
    EXPECT_EQ(readFileBytes(xa).size(), pcmFileSize);
}

struct UnwritableTarget {
    const char* name;
    // Makes the target in the folder and returns its path.
    std::string (*make)(const TempFolder& folder);
    const char* reason;
};

const UnwritableTarget unwritableTargets[] = {
    {"ReadOnlyFile",
     [](const TempFolder& folder) {
         const std::string path = folder.file("read-only.xa");
         writeFileBytes(path, Bytes(10, 1));
         std::filesystem::permissions(fsPath(path),
                                      std::filesystem::perms::owner_write |
                                          std::filesystem::perms::group_write |
                                          std::filesystem::perms::others_write,
                                      std::filesystem::perm_options::remove);
         return path;
     },
     "Reason: The file is read-only."},
    {"Folder",
     [](const TempFolder& folder) {
         const std::string path = folder.file("music.xa");
         std::filesystem::create_directory(fsPath(path));
         return path;
     },
     "Reason: The path names a folder."},
};

class UnwritableTargetTest : public ConvertPaths,
                             public ::testing::WithParamInterface<UnwritableTarget> {};

// A read-only file is refused for every user, root included.
TEST_P(UnwritableTargetTest, IsRefusedBeforeAnythingIsWrittenAndKept) {
    const std::string track = wav("a.wav");
    const std::string target = GetParam().make(folder);
    const auto before = std::filesystem::status(fsPath(target)).type();

    const VeltraneRun run = runVeltrane({"convert", track, "-o", target, "--game", "dpl"});

    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, "Error: Cannot write to \"" + target + "\".\n" + GetParam().reason + "\n");
    EXPECT_EQ(std::filesystem::status(fsPath(target)).type(), before);
    if (before == std::filesystem::file_type::regular) {
        EXPECT_EQ(readFileBytes(target), Bytes(10, 1));
    } else {
        EXPECT_TRUE(std::filesystem::is_empty(fsPath(target)));
    }
    // Only the input and the target are in the folder: no scratch file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(fsPath(folder.path())),
                            std::filesystem::directory_iterator()),
              2);
}

INSTANTIATE_TEST_SUITE_P(Table, UnwritableTargetTest, ::testing::ValuesIn(unwritableTargets),
                         [](const auto& info) { return std::string(info.param.name); });

// A name near the longest a folder allows (255 bytes here) has no room for
// ".NAME.part" or "NAME.bak": the new file is still staged and put in place
// whole, and a backup that cannot be named is refused before any work.
TEST_F(ConvertPaths, ANameNearTheLongestAllowedIsReplacedWholeOrRefusedForItsBackup) {
    const std::string track = wav("a.wav");
    const std::string xa = folder.file(std::string(250, 'n') + ".xa"); // 253 bytes
    const auto convert = [&](std::vector<std::string> extra) {
        std::vector<std::string> arguments{"convert", track, "-o", xa, "--game", "dpl"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return runVeltrane(arguments);
    };
    const auto scratchFiles = [&] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(fsPath(folder.path()))) {
            if (entry.path().extension() == ".part") {
                names.push_back(entry.path().filename().string());
            }
        }
        return names;
    };

    const VeltraneRun made = convert({});
    EXPECT_EQ(made.exitStatus, 0) << made.err;
    EXPECT_THAT(made.err, Not(HasSubstr("No new file can be made")));
    EXPECT_EQ(std::filesystem::file_size(fsPath(xa)), pcmFileSize);
    EXPECT_THAT(scratchFiles(), ::testing::IsEmpty());

    const Bytes previous(5000, 7);
    writeFileBytes(xa, previous);
    const VeltraneRun refused = convert({});
    EXPECT_EQ(refused.exitStatus, 1);
    EXPECT_THAT(refused.err, HasSubstr("Error: Cannot write to \"" + xa +
                                       "\".\nReason: The name "
                                       "is too long to keep the previous file beside it"));
    EXPECT_THAT(refused.err, Not(HasSubstr("Loading")));
    EXPECT_EQ(readFileBytes(xa), previous);

    const VeltraneRun replaced = convert({"--no-backup"});
    EXPECT_EQ(replaced.exitStatus, 0) << replaced.err;
    EXPECT_THAT(replaced.err, Not(HasSubstr("No new file can be made")));
    EXPECT_EQ(std::filesystem::file_size(fsPath(xa)), pcmFileSize);
    EXPECT_THAT(scratchFiles(), ::testing::IsEmpty());
}

} // namespace
} // namespace veltrane::test
