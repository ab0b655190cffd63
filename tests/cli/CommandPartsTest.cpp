// The front end's parts in-process: the jobs-line tokenizer, the progress
// bar, the commands on injected streams, and the engine's progress path.
#include "CommandLine.h"
#include "JobsFile.h"
#include "ProgressBar.h"
#include "TestSupport.h"
#include "XAFixtures.h"

#include <Audiere.h>
#include <ConversionRun.h>
#include <IMAHeader.h>
#include <Log.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace veltrane::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST(JobLineWords, SplitLikeAShellWithoutItsExpansions) {
    const struct {
        const char* line;
        std::vector<std::string> words;
    } cases[] = {
        {"  out.xa\ta.mp3  --game dpl ", {"out.xa", "a.mp3", "--game", "dpl"}},
        {"\"my song.mp3\" x", {"my song.mp3", "x"}},
        {"'it \"is\" \\raw' x", {"it \"is\" \\raw", "x"}},
        {"\"say \\\"hi\\\" C:\\dir\\\\\"", {"say \"hi\" C:\\dir\\"}},
        {"my\\ song.mp3", {"my song.mp3"}},
        {"a.xa b.wav # the rest is a comment", {"a.xa", "b.wav"}},
        {"a#b.xa", {"a#b.xa"}},
        {"# only a comment", {}},
        {"\"\" x", {"", "x"}},
        {"pre\"quoted part\"post", {"prequoted partpost"}},
        {"line.xa\r", {"line.xa"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cli::splitJobWords(c.line), c.words) << c.line;
    }
    EXPECT_THROW(cli::splitJobWords("\"open"), cli::JobLineError);
    EXPECT_THROW(cli::splitJobWords("x 'open"), cli::JobLineError);
}

TEST(JobsFile, ResolvesPathsAgainstItsFolderAndNumbersLines) {
    std::istringstream in(
        "\n# header\n/abs/out.xa rel/a.wav b.wav --game DPL --compress --adapt\n");
    const cli::JobsFileContent content = cli::parseJobsFile(in, "/jobs");
    ASSERT_TRUE(content.errors.empty());
    ASSERT_EQ(content.jobs.size(), 1u);
    const cli::ConversionJob& job = content.jobs[0].job;
    EXPECT_EQ(content.jobs[0].lineNumber, 3);
    EXPECT_EQ(job.xaPath, "/abs/out.xa");
    EXPECT_EQ(job.track0Path, "/jobs/rel/a.wav");
    EXPECT_EQ(job.track1Path, "/jobs/b.wav");
    EXPECT_EQ(job.game, gmDriverParallelLines);
    EXPECT_TRUE(job.compress);
    EXPECT_TRUE(job.adapt);
    EXPECT_FALSE(job.resample);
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
        {"a ./ prefix on a file still to be written", "o.xa a.wav --game dpl\n./o.xa a.wav --game dpl\n",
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
        ASSERT_EQ(ConvertToXAWithOutcome(folder.file("window.xa"), track0, track1, true, gmDriv3r),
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
        ASSERT_EQ(ConvertToXAWithOutcome(folder.file("progress.xa"), track0, track1, true, gmDriv3r,
                                         options),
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
