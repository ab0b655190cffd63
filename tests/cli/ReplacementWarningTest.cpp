// A conversion that replaces a valid XA file of another kind (game, number of
// tracks, compression) says so in one warning line before the run, and still
// writes the file; a like-for-like replacement says nothing.
#include "tests/cli/VeltraneProcess.h"
#include "tests/cli/VeltraneRun.h"
#include "tests/support/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace veltrane::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The words of convert that make a file of one kind, behind TRACK0.
struct KindArguments {
    // False converts a.wav alone into one track; true adds b.wav as the second.
    bool twoTracks = false;
    std::string game;
    bool compress = false;
};

// GoogleTest builds a new fixture for each test, so each one writes both source files again into
// its own TempFolder object before its body runs.
class ReplacementWarning : public ::testing::Test {
protected:
    ReplacementWarning() {
        writeAudioFile(folder.file("a.wav"), AudioFileType::Wav16, 2, 22050, 4000,
                       chordSignal(22050));
        writeAudioFile(folder.file("b.wav"), AudioFileType::Wav16, 2, 22050, 3000,
                       chordSignal(22050));
    }

    // Builds the whole command line for writing xa as the given kind: {true, "dpl", true} gives
    // convert a.wav b.wav -o xa --game dpl --compress, with the sources as full paths. Existing
    // and replacing files both come from here, so two equal kinds mean two equal commands.
    std::vector<std::string> convertArguments(const std::string& xa, const KindArguments& kind) {
        std::vector<std::string> arguments{"convert", folder.file("a.wav")};
        if (kind.twoTracks) {
            arguments.push_back(folder.file("b.wav"));
        }
        arguments.insert(arguments.end(), {"-o", xa, "--game", kind.game});
        if (kind.compress) {
            arguments.push_back("--compress");
        }
        return arguments;
    }

    TempFolder folder;
};

// Converts twice onto the same path: the first run makes the existing file, the second is the one
// whose standard error is checked.
TEST_F(ReplacementWarning, OneLineBeforeTheRunWhenTheKindChangesAndNoneForTheSameKind) {
    struct Case {
        const char* name;
        KindArguments existing;
        KindArguments written;
        std::string warningTail; // behind the quoted path; empty: no warning
    };
    // The expected text names the compression only in the two cases where it changes; the first
    // two cases differ in game or track count and say neither PCM nor compressed.
    const Case cases[] = {
        {"another game and fewer tracks",
         {true, "driv3r", false},
         {false, "dpl", false},
         " is a Driv3r file with 2 tracks; this conversion writes a Driver Parallel Lines file "
         "with 1 track."},
        {"more tracks",
         {false, "dpl", false},
         {true, "dpl", false},
         " is a Driver Parallel Lines file with 1 track; this conversion writes a Driver "
         "Parallel Lines file with 2 tracks."},
        {"compression turned on",
         {false, "driv3r", false},
         {false, "driv3r", true},
         " is a PCM Driv3r file with 1 track; this conversion writes a compressed Driv3r file "
         "with 1 track."},
        {"compression turned off",
         {true, "dpl", true},
         {true, "dpl", false},
         " is a compressed Driver Parallel Lines file with 2 tracks; this conversion writes a "
         "PCM Driver Parallel Lines file with 2 tracks."},
        {"like for like, compressed", {true, "dpl", true}, {true, "dpl", true}, ""},
        {"like for like, PCM", {false, "driv3r", false}, {false, "driv3r", false}, ""},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A path of its own for each case, song0.xa to song5.xa, so the file found there is the
        // one this case made and not the last case's result.
        const std::string xa = folder.file("song" + std::to_string(index++) + ".xa");
        // Without this file the second run would replace nothing, and a case that expects silence
        // would pass without testing it.
        ASSERT_EQ(runVeltrane(convertArguments(xa, c.existing)).exitStatus, 0);

        const VeltraneRun run = runVeltrane(convertArguments(xa, c.written));
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        // The phrase looked for stands in every warning of the table, so a warning of any of those
        // kinds fails a like-for-like case.
        if (c.warningTail.empty()) {
            EXPECT_THAT(run.err, Not(HasSubstr("this conversion writes")));
        } else {
            // The first line, before any of the run's own.
            EXPECT_EQ(run.err.substr(0, run.err.find('\n')),
                      "Warning: \"" + xa + "\"" + c.warningTail);
        }
        // Checked with and without a warning: the run must still reach its closing line.
        EXPECT_THAT(run.err, HasSubstr("XA: Convertion done!"));
    }
}

TEST_F(ReplacementWarning, NoWarningForANewFileOrAFileThatIsNoXAFile) {
    const std::string fresh = folder.file("fresh.xa");
    const std::string notXA = folder.file("not.xa");
    // The unnamed stream is destroyed at the end of this statement, which writes the text out and
    // closes the file before convert opens it.
    std::ofstream(notXA) << "plain text, not an XA file";
    // Nothing stands at fresh yet, while notXA exists with other content; both must be written
    // without a warning.
    for (const std::string& xa : {fresh, notXA}) {
        const VeltraneRun run = runVeltrane(convertArguments(xa, {true, "dpl", false}));
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_THAT(run.err, Not(HasSubstr("this conversion writes")));
    }
}

// batch decides as convert does, in the real program as a user runs it.
TEST_F(ReplacementWarning, BatchWarnsPerJobAndWritesEveryFile) {
    // The list below writes both files as dpl, so one.xa changes its game and two.xa stays the
    // same kind.
    ASSERT_EQ(
        runVeltrane(convertArguments(folder.file("one.xa"), {false, "driv3r", false})).exitStatus,
        0);
    ASSERT_EQ(
        runVeltrane(convertArguments(folder.file("two.xa"), {false, "dpl", false})).exitStatus, 0);
    // The list uses bare names and the program is started without a change of working folder, so
    // the jobs depend on names being looked up beside jobs.txt.
    std::ofstream(folder.file("jobs.txt")) << "one.xa a.wav --game dpl\n"
                                           << "two.xa a.wav --game dpl\n";

    const ProcessResult run = runVeltraneProgram({"batch", folder.file("jobs.txt")});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    // Joined so that the checks hold whichever stream carries the warning.
    const std::string all = run.out + run.err;
    EXPECT_THAT(all, HasSubstr("is a Driv3r file with 1 track; this conversion writes a Driver "
                               "Parallel Lines file with 1 track."));
    // Only the job that changes the kind warns.
    EXPECT_EQ(all.find("this conversion writes"), all.rfind("this conversion writes"));
}

} // namespace
} // namespace veltrane::test
