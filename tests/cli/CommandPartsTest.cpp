// The front end's parts in-process: the jobs-line tokenizer, the progress
// bar, the commands on injected streams, and the engine's progress path.
#include "cli/CommandLine.h"
#include "cli/JobsFile.h"
#include "cli/ProgressBar.h"
#include "tests/cli/XAFixtures.h"
#include "tests/support/RunFixtures.h"
#include "tests/support/TestSupport.h"

#include "engine/Audiere.h"
#include "engine/ConversionRun.h"
#include "engine/IMAHeader.h"
#include "engine/Log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <sstream>

namespace veltrane::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Each platform's jobs files are read the way its own tools write paths: a
// Linux shell's quoting, and Windows paths, whose backslashes are separators.
TEST(JobLineWords, SplitAsEachPlatformWritesPaths) {
    using enum cli::JobsFileSyntax;
    const struct {
        cli::JobsFileSyntax syntax;
        const char* line;
        std::vector<std::string> words;
    } cases[] = {
        {Posix, "  out.xa\ta.mp3  --game dpl ", {"out.xa", "a.mp3", "--game", "dpl"}},
        {Posix, "\"my song.mp3\" x", {"my song.mp3", "x"}},
        {Posix, "'it \"is\" \\raw' x", {"it \"is\" \\raw", "x"}},
        {Posix, "\"say \\\"hi\\\" C:\\dir\\\\\"", {"say \"hi\" C:\\dir\\"}},
        {Posix, "my\\ song.mp3", {"my song.mp3"}},
        {Posix, "D:\\music\\b1.xa", {"D:musicb1.xa"}},
        {Posix, "a.xa b.wav # the rest is a comment", {"a.xa", "b.wav"}},
        {Posix, "a#b.xa", {"a#b.xa"}},
        {Posix, "# only a comment", {}},
        {Posix, "\"\" x", {"", "x"}},
        {Posix, "pre\"quoted part\"post", {"prequoted partpost"}},
        {Posix, "line.xa\r", {"line.xa"}},

        {Windows,
         "D:\\music\\b1.xa D:\\music\\short.mp3 --game driv3r",
         {"D:\\music\\b1.xa", "D:\\music\\short.mp3", "--game", "driv3r"}},
        {Windows, "\"C:\\My Music\\a.mp3\"\t\"C:\\dir\\\"", {"C:\\My Music\\a.mp3", "C:\\dir\\"}},
        {Windows, "\"\\\\?\\D:\\out dir\\b4.xa\"", {"\\\\?\\D:\\out dir\\b4.xa"}},
        {Windows, "\\\\server\\share\\x.mp3", {"\\\\server\\share\\x.mp3"}},
        {Windows, "D:\\\"my music\"\\a.mp3", {"D:\\my music\\a.mp3"}},
        {Windows, "Don't\\stop.mp3 'x'", {"Don't\\stop.mp3", "'x'"}},
        {Windows, "/music/a.mp3 a.xa # comment \"", {"/music/a.mp3", "a.xa"}},
        {Windows, "a#b.xa \"#not a comment\"", {"a#b.xa", "#not a comment"}},
        {Windows, "\"\" x\r", {"", "x"}},
        {Windows, "C:\\dir\\", {"C:\\dir\\"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cli::splitJobWords(c.line, c.syntax), c.words) << c.line;
    }
    EXPECT_THROW(cli::splitJobWords("\"open", Posix), cli::JobLineError);
    EXPECT_THROW(cli::splitJobWords("x 'open", Posix), cli::JobLineError);
    EXPECT_THROW(cli::splitJobWords("x \"C:\\open\\", Windows), cli::JobLineError);
    // A backslash escapes the next character; at the end of the line there is
    // none, and the word would silently become something else.
    for (const char* line : {"a.xa b\\", "a.xa b\\\r"}) {
        EXPECT_THAT([&] { cli::splitJobWords(line, Posix); },
                    ::testing::ThrowsMessage<cli::JobLineError>(HasSubstr("at column 7")))
            << line;
    }
}

// What an editor may save: a byte-order mark, CR LF line ends; and what no
// text editor writes: a NUL byte, which would cut a path short. Bytes that are
// not UTF-8 would name another file than the one the line shows: the file is
// refused as a whole, at the first of them.
TEST(JobsFile, TakesEditorsTextAndRefusesBytesThatAreNotText) {
    TempFolder folder;
    std::istringstream saved("\xEF\xBB\xBF"
                             "b5.xa a.wav --game dpl\r\n"
                             "# comment\r\n"
                             "\"b 6.xa\" a.wav --game dpl\r\n");
    const cli::JobsFileContent content = cli::parseJobsFile(saved, folder.path());
    EXPECT_TRUE(content.errors.empty());
    EXPECT_FALSE(content.encodingError);
    ASSERT_EQ(content.jobs.size(), 2u);
    EXPECT_EQ(content.jobs[0].job.request.XAPath, folder.file("b5.xa"));
    EXPECT_EQ(content.jobs[1].job.request.XAPath, folder.file("b 6.xa"));
    EXPECT_EQ(content.jobs[1].lineNumber, 3);

    std::istringstream nul("ok.xa a.wav --game dpl\n" +
                           std::string("nul.xa short.wav\0junk --game dpl\n", 33));
    EXPECT_THAT(cli::parseJobsFile(nul, folder.path()).errors,
                ElementsAre("2: a NUL byte at column 17"));

    const struct {
        std::string line;
        const char* position;
    } notUtf8[] = {
        {"caf\xE9.xa a.wav --game dpl", "(line 2, column 4)"},
        {"a.xa \xC0\xAF.wav --game dpl", "(line 2, column 6)"},         // overlong '/'
        {"a.xa \xED\xA0\x80.wav --game dpl", "(line 2, column 6)"},     // a surrogate
        {"a.xa \xF4\x90\x80\x80.wav --game dpl", "(line 2, column 6)"}, // > U+10FFFF
        {"a.xa x.wav --game dpl # \xE6\x9B", "(line 2, column 25)"},    // cut short
    };
    for (const auto& c : notUtf8) {
        std::istringstream in("ok.xa a.wav --game dpl\n" + c.line + "\nok2.xa a.wav --game dpl\n");
        const cli::JobsFileContent refused = cli::parseJobsFile(in, folder.path());
        EXPECT_TRUE(refused.jobs.empty() && refused.errors.empty()) << c.line;
        EXPECT_THAT(refused.encodingError.value_or(""), HasSubstr(c.position)) << c.line;
    }
    std::istringstream good("\xC3\xA9\xE6\x9B\xB2\xF0\x9F\x8E\xB5.xa x.wav --game dpl\n");
    const cli::JobsFileContent taken = cli::parseJobsFile(good, folder.path());
    EXPECT_TRUE(taken.errors.empty());
    EXPECT_FALSE(taken.encodingError);
}

TEST(JobsFile, ResolvesPathsAgainstItsFolderAndNumbersLines) {
#ifdef _WIN32
    // An absolute path has a drive there, and the folders are joined by '\\'.
    const std::string root = "C:";
    const auto slashes = [](std::string text) {
        std::replace(text.begin(), text.end(), '\\', '/');
        return text;
    };
#else
    const std::string root;
    const auto slashes = [](std::string text) { return text; };
#endif
    std::istringstream in("\n# header\n" + root +
                          "/abs/out.xa rel/a.wav b.wav --game DPL --compress --adapt\n");
    const cli::JobsFileContent content = cli::parseJobsFile(in, root + "/jobs");
    ASSERT_TRUE(content.errors.empty());
    ASSERT_EQ(content.jobs.size(), 1u);
    const cli::ConversionJob& job = content.jobs[0].job;
    EXPECT_EQ(content.jobs[0].lineNumber, 3);
    EXPECT_EQ(slashes(job.request.XAPath), root + "/abs/out.xa");
    EXPECT_EQ(slashes(job.request.Track0Path), root + "/jobs/rel/a.wav");
    EXPECT_EQ(slashes(job.request.Track1Path), root + "/jobs/b.wav");
    EXPECT_EQ(job.request.Game, gmDriverParallelLines);
    EXPECT_TRUE(job.request.Compress);
    EXPECT_TRUE(job.request.Options.AdaptTracks);
    EXPECT_FALSE(job.request.Options.ResampleToFittedRate);
}

// A share and a device path name their own place: they are never taken from
// the jobs file's folder.
TEST(JobsFile, KeepsSharesAndDevicePathsWhole) {
#ifndef _WIN32
    GTEST_SKIP() << "Windows paths";
#else
    std::istringstream in("\\\\?\\C:\\out\\b4.xa \\\\server\\share\\x.mp3 \"//?/C:/in dir/y.mp3\" "
                          "--game dpl\n");
    const cli::JobsFileContent content = cli::parseJobsFile(in, "C:\\jobs");
    ASSERT_EQ(content.jobs.size(), 1u) << ::testing::PrintToString(content.errors);
    EXPECT_EQ(content.jobs[0].job.request.XAPath, "\\\\?\\C:\\out\\b4.xa");
    EXPECT_EQ(content.jobs[0].job.request.Track0Path, "\\\\server\\share\\x.mp3");
    EXPECT_EQ(content.jobs[0].job.request.Track1Path, "//?/C:/in dir/y.mp3");
#endif
}

// Jobs run at the same time, so two of them writing one file, or one reading
// what another writes, are refused however the file is spelt.
TEST(JobsFile, CollisionsAreFoundByFileNotBySpelling) {
    TempFolder folder;
    writeFileBytes(folder.file("a.wav"), {1});
    writeFileBytes(folder.file("old.xa"), {1});
    std::filesystem::create_hard_link(folder.file("old.xa"), folder.file("alias.xa"));
    std::filesystem::create_directory(folder.file("sub"));
    struct Row {
        const char* what;
        std::string jobs;
        std::string error; // empty: no collision
    };
    const Row rows[] = {
        {"a ./ prefix on a file still to be written",
         "o.xa a.wav --game dpl\n./o.xa a.wav --game dpl\n",
         "2: \"" + folder.file("./o.xa") + "\" is also written by line 1"},
        {"a detour through a sub-folder", "o.xa a.wav --game dpl\nsub/../o.xa a.wav --game dpl\n",
         "2: \"" + folder.file("sub/../o.xa") + "\" is also written by line 1"},
        {"two hard links of one output", "old.xa a.wav --game dpl\nalias.xa a.wav --game dpl\n",
         "2: \"" + folder.file("alias.xa") + "\" is also written by line 1"},
        {"an input that is a hard link of an output",
         "old.xa a.wav --game dpl\nnew.xa alias.xa --game dpl\n",
         "2: \"" + folder.file("alias.xa") + "\" is the output of line 1"},
        {"an input spelt another way", "o.xa a.wav --game dpl\nn.xa ./o.xa --game dpl\n",
         "2: \"" + folder.file("./o.xa") + "\" is the output of line 1"},
        {"a job over its own track through a hard link", "alias.xa a.wav old.xa --game dpl\n",
         "1: the XA file \"" + folder.file("alias.xa") + "\" would replace track 1 (\"" +
             folder.file("old.xa") + "\")"},
        {"different files", "o.xa a.wav --game dpl\nn.xa a.wav --game dpl\n", ""},
    };
    for (const Row& row : rows) {
        std::istringstream in(row.jobs);
        const cli::JobsFileContent content = cli::parseJobsFile(in, folder.path());
        if (row.error.empty()) {
            EXPECT_TRUE(content.errors.empty()) << row.what;
        } else {
            EXPECT_THAT(content.errors, ElementsAre(row.error)) << row.what;
        }
    }
}

TEST(ProgressBar, RedrawsOnlyOnChangeAndKeepsLogLinesAboveIt) {
    std::ostringstream terminal;
    {
        cli::ProgressBar bar(terminal);
        bar.update("Decoding track #0", 0.5);
        bar.update("Decoding track #0", 0.501); // the same percent: not redrawn
        bar.printLine("Track #0: Loading samples");
        bar.update("Decoding track #0", 1.0);
    }
    const std::string erase = "\r\x1b[K";
    const std::string half =
        "Decoding track #0 [" + std::string(15, '#') + std::string(15, '.') + "] 50%";
    EXPECT_EQ(terminal.str(), erase + half + erase + "Track #0: Loading samples\n" + erase + half +
                                  erase + "Decoding track #0 [" + std::string(30, '#') + "] 100%" +
                                  erase);
}

// Where a console takes no escape codes, the bar is overwritten and erased
// with blanks: nothing but printable characters, CR and LF is written.
TEST(ProgressBar, WithoutEscapeCodesBlanksTheLineItself) {
    std::ostringstream terminal;
    {
        cli::ProgressBar bar(terminal, false);
        bar.update("Compressing track #10", 0.05);
        bar.update("Writing", 0.5);
        bar.printLine("Track #0: Done");
    }
    const std::string long10 =
        "Compressing track #10 [" + std::string(1, '#') + std::string(29, '.') + "] 5%";
    const std::string half = "Writing [" + std::string(15, '#') + std::string(15, '.') + "] 50%";
    const std::string blank = std::string(long10.size(), ' ');
    EXPECT_EQ(terminal.str(), long10 + "\r" + half + std::string(long10.size() - half.size(), ' ') +
                                  "\r" + blank + "\rTrack #0: Done\n" + half + "\r" +
                                  std::string(half.size(), ' ') + "\r");
}

// An interrupt's message starts on a line of its own: the bar's line is
// ended where it stands (the bar stays as it was, "^C" behind it), and is
// neither drawn nor erased again.
TEST(ProgressBar, EndingTheLineLeavesTheBarAsItStood) {
    for (const bool escapeCodes : {true, false}) {
        std::ostringstream terminal;
        {
            cli::ProgressBar bar(terminal, escapeCodes);
            bar.update("Compressing track #0", 0.4);
            terminal.str("");
            bar.endLine();
            terminal << "XA: Interrupted.\n";
            bar.endLine(); // nothing is drawn: nothing to end
        }
        EXPECT_EQ(terminal.str(), "\nXA: Interrupted.\n") << escapeCodes;
    }
}

TEST(CommandLine, RunsACommandOnInjectedStreams) {
    TempFolder folder;
    const std::string xa = folder.file("a.xa");
    writeFileBytes(xa, xaFileBytes(pcmHeader(gmDriv3r, 8000, 8), std::vector<std::uint8_t>(8, 1)));
    std::ostringstream out;
    std::ostringstream err;
    cli::CommandContext context{out, err, false, builtProgramFolder()};
    EXPECT_EQ(cli::runCommandLine({"info", "--json", xa}, context), 0);
    EXPECT_THAT(out.str(), HasSubstr("\"game\": \"driv3r\""));
    EXPECT_THAT(out.str(), HasSubstr("\"frameCount\": 2"));
    EXPECT_EQ(err.str(), "");

    std::ostringstream usageOut;
    std::ostringstream usageErr;
    cli::CommandContext usage{usageOut, usageErr, false, builtProgramFolder()};
    EXPECT_EQ(cli::runCommandLine({"info", "--jsn", xa}, usage), 2);
    EXPECT_THAT(usageErr.str(), HasSubstr("--jsn"));
}

// Only words that begin with '-' are options, on Windows as well: a path that
// begins with '/' is a track, and a missing one is said to be missing.
TEST(CommandLine, APathBeginningWithASlashIsATrack) {
    TempFolder folder;
#ifdef _WIN32
    const std::string missing = "/no-such-folder-of-veltrane/a.wav";
#else
    const std::string missing = folder.file("a.wav");
#endif
    std::ostringstream out;
    std::ostringstream err;
    cli::CommandContext context{out, err, false, builtProgramFolder()};
    EXPECT_EQ(cli::runCommandLine({"convert", missing, "-o", folder.file("a.xa"), "--game", "dpl"},
                                  context),
              1);
#ifdef _WIN32
    // Rooted but without a drive: the drive it was looked for on is told.
    EXPECT_EQ(err.str(), "Error: \"" + missing + "\" does not exist (\"" +
                             platform::absolutePath(missing) + "\").\n");
#else
    EXPECT_EQ(err.str(), "Error: \"" + missing + "\" does not exist.\n");
#endif
    EXPECT_FALSE(std::filesystem::exists(folder.file("a.xa")));
}

// The progress path reads and compresses in pieces; the file and the log must
// be those of the window's single calls.
TEST(ConversionProgress, ChangesNeitherTheFileNorTheLog) {
    ASSERT_TRUE(LoadAudiere(builtProgramFolder()));
    ASSERT_TRUE(LoadIMAManager(builtProgramFolder()));
    TempFolder folder;
    const std::string track0 = folder.file("a.wav");
    const std::string track1 = folder.file("b.wav");
    // Long enough for several pieces of both stages.
    writeAudioFile(track0, AudioFileType::Wav16, 2, 44100, 300000, chordSignal(44100));
    writeAudioFile(track1, AudioFileType::Wav16, 2, 44100, 70000, chordSignal(22050));

    std::vector<std::string> windowLog;
    {
        const ScopedLogSink sink([&](const std::string& line) { windowLog.push_back(line); });
        ASSERT_EQ(runOnDisk({folder.file("window.xa"), track0, track1, true, gmDriv3r, {}}),
                  ConversionOutcome::Written);
    }
    std::vector<std::string> progressLog;
    std::vector<std::tuple<ConversionStage, int, double>> reports;
    ConversionOptions options;
    options.Progress = [&](ConversionStage stage, int track, double fraction) {
        reports.emplace_back(stage, track, fraction);
    };
    {
        const ScopedLogSink sink([&](const std::string& line) { progressLog.push_back(line); });
        ASSERT_EQ(runOnDisk({folder.file("progress.xa"), track0, track1, true, gmDriv3r, options}),
                  ConversionOutcome::Written);
    }
    UnloadIMAManager();
    UnloadAudiere();

    EXPECT_EQ(progressLog, windowLog);
    EXPECT_EQ(readFileBytes(folder.file("progress.xa")), readFileBytes(folder.file("window.xa")));
    // Each stage of each track climbs from 0 to 1, in order.
    std::vector<std::pair<ConversionStage, int>> stages;
    for (std::size_t i = 0; i < reports.size(); ++i) {
        const auto& [stage, track, fraction] = reports[i];
        if (stages.empty() || stages.back() != std::make_pair(stage, track)) {
            EXPECT_EQ(fraction, 0.0);
            stages.emplace_back(stage, track);
        } else {
            EXPECT_GE(fraction, std::get<2>(reports[i - 1]));
        }
    }
    EXPECT_THAT(stages, ElementsAre(std::make_pair(ConversionStage::Decoding, 0),
                                    std::make_pair(ConversionStage::Decoding, 1),
                                    std::make_pair(ConversionStage::Compressing, 0),
                                    std::make_pair(ConversionStage::Compressing, 1)));
    EXPECT_EQ(std::get<2>(reports.back()), 1.0);
    EXPECT_GT(reports.size(), 8u);
}

} // namespace
} // namespace veltrane::test
