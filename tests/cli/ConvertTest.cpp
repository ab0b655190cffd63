// `convert` and `batch` with the real modules, checked by reading the results
// back with `info` and `extract`; the real program where only it shows what is
// checked (a resource limit of its process, its modules missing beside it).
#include "tests/cli/AudioMeasures.h"
#include "tests/cli/VeltraneProcess.h"
#include "tests/cli/VeltraneRun.h"
#include "tests/cli/XAFixtures.h"
#include "tests/support/TestSupport.h"

#include "engine/Audiere.h"
#include "engine/IMAHeader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace veltrane::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// The line feed that ends the text adds no empty last line, so ElementsAre can list just the
// printed lines; empty text gives no lines at all. A CR before the line feed stays in its line.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The header field of `info` output, as a number.
long infoField(const std::string& infoText, const std::string& field) {
    std::smatch match;
    // The leading line feed ties the name to the start of a line, so a longer name that merely
    // ends the same way does not match. It also means a field on the very first line of the text
    // is not found. The name goes into the pattern unescaped.
    if (!std::regex_search(infoText, match, std::regex("\n" + field + " +(-?[0-9]+)"))) {
        // An absent field reads as -1, which fails the equality checks below with a visible number
        // instead of an exception from stol.
        return -1;
    }
    return std::stol(match[1]);
}

// GoogleTest builds a new fixture object for each test, so each one starts with its own folder.
// The helpers are meant to be used in order: wav16 makes the input, the test converts it, extract
// unpacks the XA file, and extracted reads one track of the result.
class ConvertCommand : public ::testing::Test {
protected:
    // A 16-bit WAV input in the test's folder.
    std::string wav16(const std::string& name, int channels, int sampleRate,
                      std::int64_t frameCount, const SignalFunction& signal) {
        const std::string path = folder.file(name);
        writeAudioFile(path, AudioFileType::Wav16, channels, sampleRate, frameCount, signal);
        return path;
    }

    // Returns the run without checking it; callers assert status 0 before they call extracted,
    // which needs the files this leaves behind.
    VeltraneRun extract(const std::string& xa) {
        return runVeltrane({"extract", xa, "-o", folder.file("extracted")});
    }
    // Rebuilds the name that extract gives a track: "pair.xa", track 1 is
    // "extracted/pair.track1.wav". The name keeps just the stem, so XA files compared within one
    // test need different stems.
    WavContent extracted(const std::string& xa, int track) {
        return readWav(folder.file("extracted/" + std::filesystem::path(xa).stem().string() +
                                   ".track" + std::to_string(track) + ".wav"));
    }

    TempFolder folder;
};

// Both lengths are chosen off the 2048-byte grid (20000 and 12004 bytes). An exact match of the
// extracted samples therefore also shows that no padding comes back as audio.
TEST_F(ConvertCommand, WritesWhatTheWindowWritesAndPcmComesBackExactly) {
    const auto signal0 = chordSignal(22050);
    const auto signal1 = toneSignal(22050, 440);
    const std::string track0 = wav16("a.wav", 2, 22050, 5000, signal0);
    const std::string track1 = wav16("b.wav", 2, 22050, 3001, signal1);
    const std::string xa = folder.file("pair.xa");

    const VeltraneRun run = runVeltrane({"convert", track0, track1, "-o", xa, "--game", "dpl"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.out, "");
    // The whole log is pinned, line by line and in order, so an added or reworded message fails
    // here. The spelling of the last line is part of what is compared.
    EXPECT_THAT(linesOf(run.err),
                ElementsAre("Track #0: 2 channel(s), 22050 Hz, 16 bits per sample",
                            "Track #1: 2 channel(s), 22050 Hz, 16 bits per sample",
                            "Track #0: Loading samples", "Track #1: Loading samples",
                            "Track #0: Writing", "Track #1: Writing", "XA: Convertion done!"));

    const VeltraneRun info = runVeltrane({"info", xa});
    EXPECT_EQ(info.exitStatus, 0) << info.out;
    EXPECT_THAT(info.out, HasSubstr("Invariants    all hold"));
    // 5000 frames of 2 channels with 2 bytes each are 20000 bytes, counted without padding.
    EXPECT_EQ(infoField(info.out, "Track0Size"), 20000);
    // Track 0 starts at 2048, and its 20000 bytes are rounded up to the next multiple of 2048,
    // which is 10 * 2048 = 20480.
    EXPECT_EQ(infoField(info.out, "Track1Offset"), 2048 + 20480);

    ASSERT_EQ(extract(xa).exitStatus, 0);
    const WavContent wav0 = extracted(xa, 0);
    EXPECT_EQ(wav0.sampleRate, 22050);
    EXPECT_EQ(wav0.samples, signalSamples(2, 5000, signal0));
    EXPECT_EQ(extracted(xa, 1).samples, signalSamples(2, 3001, signal1));
}

// Compression is lossy, so the samples are compared by their signal-to-noise ratio and not one for
// one.
TEST_F(ConvertCommand, CompressedAudioComesBackWithinTheCompressorsNoise) {
    const auto signal = chordSignal(44100);
    const std::string track = wav16("song.wav", 2, 44100, 44100, signal);
    const std::string xa = folder.file("song.xa");

    const VeltraneRun run =
        runVeltrane({"convert", track, "-o", xa, "--game", "driv3r", "--compress"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_THAT(run.err, HasSubstr("Track #0: Compressing"));

    const VeltraneRun info = runVeltrane({"info", xa});
    EXPECT_EQ(info.exitStatus, 0) << info.out;
    EXPECT_THAT(info.out, HasSubstr("Invariants    all hold"));
    EXPECT_EQ(infoField(info.out, "Compressed"), 1);
    EXPECT_EQ(infoField(info.out, "BlockSize"), 2048);
    // Taken from the header and not assumed to be 44100, because the compressor may adjust the
    // rate. Without --resample the samples are merely relabelled with the new rate, so each
    // decoded sample still stands beside its source sample.
    const long rate = infoField(info.out, "SampleRate");

    ASSERT_EQ(extract(xa).exitStatus, 0);
    const WavContent wav = extracted(xa, 0);
    EXPECT_EQ(wav.sampleRate, rate);
    // Every frame comes back; the last block is padded with less than a
    // block of silence.
    const auto source = signalSamples(2, 44100, signal);
    ASSERT_GE(wav.samples.size(), source.size());
    // In two channels, 8164 samples are 4082 frames, the same margin the resampling test allows.
    EXPECT_LT(wav.samples.size(), source.size() + 8164);
    // Cuts off the padding. The size assertion above has to come first, or the end iterator could
    // lie past the buffer.
    const std::vector<std::int16_t> played(
        wav.samples.begin(), wav.samples.begin() + static_cast<std::ptrdiff_t>(source.size()));
    // 25 dB means that the signal carries about 316 times the energy of the noise. A shift by a
    // few samples or swapped channels would show up here as noise too.
    EXPECT_GT(snrDecibels(source, played), 25.0);
}

// Each of these cases fails before any output is produced and ends with status 1. One existing
// file serves as the output of the first two, so a single comparison after both shows that neither
// touched it.
TEST_F(ConvertCommand, ExitStatusTellsWhatBecameOfTheOutput) {
    const std::string good = wav16("good.wav", 2, 22050, 2000, chordSignal(22050));
    const std::string mono = wav16("mono.wav", 1, 22050, 2000, chordSignal(22050));
    const std::string existing = folder.file("existing.xa");
    writeFileBytes(existing, {1, 2, 3});

    const VeltraneRun unreadable =
        runVeltrane({"convert", folder.file("none.mp3"), "-o", existing, "--game", "dpl"});
    EXPECT_EQ(unreadable.exitStatus, 1);
    EXPECT_EQ(unreadable.err, "Error: \"" + folder.file("none.mp3") + "\" does not exist.\n");

    // The input is readable this time, but without --adapt a mono track is refused for its format.
    const VeltraneRun refused = runVeltrane({"convert", mono, "-o", existing, "--game", "dpl"});
    EXPECT_EQ(refused.exitStatus, 1);
    EXPECT_THAT(refused.err,
                HasSubstr("Error: All tracks are required to have 16-bit samples and 2 channels."));
    EXPECT_EQ(readFileBytes(existing), (std::vector<std::uint8_t>{1, 2, 3}));

    // The parent folders do not exist, and convert is expected to report that instead of creating
    // them.
    const std::string nowhere = folder.file("no/such/folder/x.xa");
    const VeltraneRun cannotCreate = runVeltrane({"convert", good, "-o", nowhere, "--game", "dpl"});
    EXPECT_EQ(cannotCreate.exitStatus, 1);
    EXPECT_THAT(cannotCreate.err, HasSubstr("Error: Cannot write to \"" + nowhere + "\"."));
    // The closing success line must not appear after a failure, since it would contradict the exit
    // status.
    EXPECT_THAT(cannotCreate.err, Not(HasSubstr("XA: Convertion done!")));
}

TEST_F(ConvertCommand, AWriteThatFailsOrADeviceKeepsThePreviousFile) {
#ifdef _WIN32
    // GTEST_SKIP returns from the test at this point; the code below is still compiled on Windows
    // but does not run there.
    GTEST_SKIP() << "needs a file size limit (ulimit) and /dev/full, which Windows lacks";
#endif
    const std::string good = wav16("good.wav", 2, 22050, 2000, chordSignal(22050));
    const std::string existing = folder.file("existing.xa");
    writeFileBytes(existing, {1, 2, 3});

    // A write that fails (the file size limit stands in for a full disk) is
    // told with its reason, the last line says that the previous file is
    // unchanged, the status says the file is incomplete, and the previous
    // file stays as it was, with no scratch file and no backup.
    const ProcessResult full =
        runProcess("/bin/sh", {"-c", "trap '' XFSZ; ulimit -f 8; exec \"$0\" \"$@\"",
                               builtProgramFolder() + "veltrane", "convert", good, "-o", existing,
                               "--game", "dpl"});
    // Status 5 sets a write that broke off apart from status 1, where nothing was started.
    EXPECT_EQ(full.exitStatus, 5);
    EXPECT_THAT(full.err, ::testing::EndsWith("Error: Writing to \"" + existing +
                                              "\" failed.\n"
                                              "Reason: The file is too large for the file system.\n"
                                              "XA: The previous file \"" +
                                              existing + "\" is unchanged.\n"));
    EXPECT_EQ(readFileBytes(existing), (std::vector<std::uint8_t>{1, 2, 3}));
    // Both names are looked for because a scratch file left over, or a backup made before the
    // write succeeded, would mean the previous file had been handled too early.
    EXPECT_FALSE(std::filesystem::exists(folder.file(".existing.xa.part")));
    EXPECT_FALSE(std::filesystem::exists(folder.file("existing.xa.bak")));

    // A device is no XA file: it is refused before anything is written.
    const VeltraneRun device = runVeltrane({"convert", good, "-o", "/dev/full", "--game", "dpl"});
    EXPECT_EQ(device.exitStatus, 1);
    EXPECT_THAT(device.err, HasSubstr("Error: Cannot write to \"/dev/full\"."));
}

// convert and batch keep the file they replace as NAME.bak unless told not to.
TEST_F(ConvertCommand, KeepsTheReplacedFileUnlessToldNotTo) {
    const std::string good = wav16("good.wav", 2, 22050, 2000, chordSignal(22050));
    const std::vector<std::uint8_t> previous{1, 2, 3};
    struct Row {
        const char* what;
        std::vector<std::string> arguments;
        bool kept;
    };
    const std::string kept = folder.file("kept.xa");
    const std::string dropped = folder.file("dropped.xa");
    // The temporary stream closes at the end of the statement, so the text is on disk before batch
    // reads it. The relative names in it are resolved against the folder of the jobs file, which
    // is the test's folder.
    std::ofstream(folder.file("jobs.txt")) << "batch-kept.xa good.wav --game dpl\n";
    std::ofstream(folder.file("jobs-no-backup.txt")) << "batch-dropped.xa good.wav --game dpl\n";
    const Row rows[] = {
        {"convert", {"convert", good, "-o", kept, "--game", "dpl"}, true},
        {"convert --no-backup",
         {"convert", good, "-o", dropped, "--game", "dpl", "--no-backup"},
         false},
        {"batch", {"batch", folder.file("jobs.txt")}, true},
        {"batch --no-backup", {"batch", folder.file("jobs-no-backup.txt"), "--no-backup"}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // For convert the target is the word after "-o", at index 3 of the arguments, so the rows
        // must keep that order. For batch it is the name written in the matching jobs file.
        const std::string target =
            row.arguments[0] == "convert"
                ? row.arguments[3]
                : folder.file(row.kept ? "batch-kept.xa" : "batch-dropped.xa");
        // There must be something to replace, so the target is filled before each run; a run
        // without an existing file would say nothing about backups.
        writeFileBytes(target, previous);

        const VeltraneRun run = runVeltrane(row.arguments);

        EXPECT_EQ(run.exitStatus, 0) << run.err;
        // Compares in both directions: a missing backup fails the rows that keep one, and a stray
        // backup fails the --no-backup rows.
        EXPECT_EQ(std::filesystem::exists(target + ".bak"), row.kept);
        if (row.kept) {
            EXPECT_EQ(readFileBytes(target + ".bak"), previous);
        }
        // The message is checked for convert alone; the batch row is judged by the files it
        // leaves.
        if (row.kept && row.arguments[0] == "convert") {
            EXPECT_THAT(run.err,
                        HasSubstr("XA: Kept the previous file as \"" + target + ".bak\"."));
        }
    }
}

// An XA file over one of its own inputs would destroy the track: refused
// before anything is written, whatever spelling or link names the input.
TEST_F(ConvertCommand, RefusesAnOutputThatIsOneOfItsInputs) {
    const std::string song = wav16("song.wav", 2, 22050, 500, chordSignal(22050));
    const std::string other = wav16("other.wav", 2, 22050, 500, chordSignal(22050));
    // Remembered before the loop, so that each row can show that the input still has its first
    // content.
    const auto songBytes = readFileBytes(song);
    // A hard link shares the file itself and not its path, so comparing names, even after
    // resolving them, would not find this collision.
    std::filesystem::create_hard_link(song, folder.file("hard.xa"));
    struct Row {
        const char* output;
        const char* track;
    };
    std::vector<Row> rows = {
        {"song.wav", "track 0"},
        {"./song.wav", "track 0"},
        {"hard.xa", "track 0"},
    };
#ifndef _WIN32 // symbolic links need a privilege on Windows
    // Points at the second input, so the refusal has to name track 1 and not simply the first
    // track.
    std::filesystem::create_symlink(other, folder.file("soft.xa"));
    rows.push_back({"soft.xa", "track 1"});
#endif
    for (const auto& row : rows) {
        const std::string output = folder.file(row.output);
        const VeltraneRun run =
            runVeltrane({"convert", song, other, "-o", output, "--game", "dpl"});
        // Status 2 classes this with wrong usage, apart from the status 1 of a conversion that
        // failed.
        EXPECT_EQ(run.exitStatus, 2) << row.output;
        // The output is quoted as it was typed while the track is quoted by its own path. For
        // "hard.xa" the message thus names hard.xa as the output and song.wav as the track it
        // would replace.
        EXPECT_EQ(run.err, "veltrane: the XA file \"" + output + "\" would replace " + row.track +
                               " (\"" + (std::string(row.track) == "track 0" ? song : other) +
                               "\")\n");
        EXPECT_EQ(readFileBytes(song), songBytes) << row.output;
    }
}

TEST_F(ConvertCommand, RefusesToRunWithoutTheModulesBesideIt) {
    // The program is started from a folder that holds no modules, so a copy is needed: the built
    // one has them beside it.
    const std::string lonely = folder.file(veltraneFileName);
    std::filesystem::copy_file(fsPath(builtProgramFolder() + veltraneFileName), fsPath(lonely));
    std::filesystem::permissions(fsPath(lonely), std::filesystem::perms::owner_all);
    copyLibraryDlls(folder.path());
    const std::string good = wav16("good.wav", 2, 22050, 100, chordSignal(22050));

    const ProcessResult run =
        runProcess(lonely, {"convert", good, "-o", folder.file("x.xa"), "--game", "dpl"});
    // Missing modules have a status of their own, 4. Both load errors are expected in one run, so
    // the first failure must not hide the second.
    EXPECT_EQ(run.exitStatus, 4);
    EXPECT_EQ(run.err, std::string("Error: Cannot load required library \"") + AudiereModuleName +
                           "\".\nError: Cannot load required library \"" + IMAManagerModuleName +
                           "\".\n");
    // The modules are missed before the output is created, although the input itself is fine.
    EXPECT_FALSE(std::filesystem::exists(folder.file("x.xa")));
}

// One tone goes through both paths. Relabelling keeps the samples and changes the rate, which
// moves the pitch; resampling computes new samples for the new rate, which keeps it.
TEST_F(ConvertCommand, ResampleKeepsAToneWherePlainCompressionMovesIt) {
    const std::string tone = wav16("tone.wav", 2, 44100, 44100, toneSignal(44100, 1000.0));
    const std::string relabelled = folder.file("relabelled.xa");
    const std::string resampled = folder.file("resampled.xa");

    const VeltraneRun plain =
        runVeltrane({"convert", tone, "-o", relabelled, "--game", "dpl", "--compress"});
    ASSERT_EQ(plain.exitStatus, 0) << plain.err;
    const VeltraneRun kept = runVeltrane(
        {"convert", tone, "-o", resampled, "--game", "dpl", "--compress", "--resample"});
    ASSERT_EQ(kept.exitStatus, 0) << kept.err;

    ASSERT_EQ(extract(relabelled).exitStatus, 0);
    ASSERT_EQ(extract(resampled).exitStatus, 0);
    WavContent moved = extracted(relabelled, 0);
    WavContent same = extracted(resampled, 0);
    // The tone alone, without the padding of the last block: one second.
    ASSERT_GE(moved.samples.size(), 2u * 44100);
    // One second of source is 44100 frames, so 88200 samples in two channels; relabelling does not
    // change that count, whatever rate the header now gives.
    moved.samples.resize(2 * 44100);
    // Resampled audio still lasts one second, so its frame count is near its own rate, with room
    // for the padding of the last block.
    EXPECT_NEAR(static_cast<double>(same.samples.size()) / 2, same.sampleRate, 4082);
    // The minimum keeps resize from growing the buffer: appended zeros would be silence that the
    // test itself added.
    same.samples.resize(
        std::min(same.samples.size(), 2 * static_cast<std::size_t>(same.sampleRate)));
    // The compressor's grid does not hold 44100 Hz, or this test shows nothing.
    ASSERT_NE(moved.sampleRate, 44100);
    // Both paths must settle on the same rate, or the two pitches would not be comparable.
    EXPECT_EQ(same.sampleRate, moved.sampleRate);
    EXPECT_THAT(plain.err, HasSubstr("Warning: Adjusting sample rate to " +
                                     std::to_string(moved.sampleRate) + " Hz"));
    // Once the audio really has the new rate there is nothing to warn of, so the resampling is
    // logged as an ordinary step.
    EXPECT_THAT(kept.err, Not(HasSubstr("Warning")));
    EXPECT_THAT(kept.err, HasSubstr("Track #0: Resampling from 44100 Hz to " +
                                    std::to_string(same.sampleRate) + " Hz"));

    const double movedFrequency = toneFrequency(moved.samples, 2, 0, moved.sampleRate);
    // The pitch moves by the ratio of the rates. If the adjusted rate were 44000 Hz, for instance,
    // the tone would be heard at 1000 * 44000 / 44100, about 997.7 Hz.
    EXPECT_NEAR(movedFrequency, 1000.0 * moved.sampleRate / 44100, 0.5);
    EXPECT_NEAR(toneFrequency(same.samples, 2, 0, same.sampleRate), 1000.0, 0.5);
    // The second channel is measured as well, since an error in the interleaving could leave the
    // first one intact.
    EXPECT_NEAR(toneFrequency(same.samples, 2, 1, same.sampleRate), 1000.0, 0.5);
}

// The exact limit at which a stage runs short depends on the system, so the test sweeps a range of
// limits and judges how each run ends instead of predicting where.
TEST_F(ConvertCommand, ResamplingShortOfMemoryEndsWithTheCleanErrorUnderAnyLimit) {
#if defined(_WIN32) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "needs an address-space limit (ulimit -v), which Windows and the "
                    "address sanitizer's shadow memory do not allow";
#endif
    // 20 s of audio: its 3.5 MB are a good part of what the program needs.
    const std::string tone = wav16("tone.wav", 2, 44100, 20 * 44100, toneSignal(44100, 440.0));
    const std::string xa = folder.file("out.xa");
    int shortOfMemory = 0;
    int done = 0;
    // From too little to start at all to plenty, in steps finer than the
    // track: some limit falls short in every stage that holds it.
    for (int megabytes = 8; megabytes <= 64; megabytes += 2) {
        SCOPED_TRACE(std::to_string(megabytes) + " MB");
        const ProcessResult run = runProcess(
            "/bin/sh",
            {"-c", "ulimit -v " + std::to_string(megabytes * 1024) + "; exec \"$0\" \"$@\"",
             builtProgramFolder() + "veltrane", "convert", tone, "-o", xa, "--game", "dpl",
             "--compress", "--resample", "--no-backup"});
        if (run.exitStatus == 0) {
            ++done;
            continue;
        }
        // Never a crash, and no other complaint than the memory's once the
        // program runs: too little to load its modules or start a thread is
        // an error of its own, before any audio is touched.
        ASSERT_NE(run.exitStatus, -1) << run.err;
        // These two texts mark a limit too small for loading the modules or for starting a thread.
        // Such runs count neither as short of memory nor as done.
        const bool cannotStart =
            run.err.find("Cannot load required library") != std::string::npos ||
            run.err.find("Resource temporarily unavailable") != std::string::npos;
        if (!cannotStart) {
            EXPECT_EQ(run.exitStatus, 1) << run.err;
            EXPECT_THAT(run.err, HasSubstr("Error: Not enough memory")) << run.err;
            ++shortOfMemory;
        }
    }
    // Both outcomes must occur at least once. Otherwise a range that is too low or too high would
    // pass without having tested the error or the way out of it.
    EXPECT_GT(shortOfMemory, 0);
    EXPECT_GT(done, 0);
}

// An MP3 file is a run of frames that each carry their own format, so two files put end to end
// still play, with the format changing at the seam.
TEST_F(ConvertCommand, AJoinedMp3IsConvertedWholeWithAWarningWhereItChanges) {
    std::vector<std::uint8_t> joined;
    // The two parts differ in both channel count and rate, so neither conversion can be skipped.
    // The rate also names the part's file, which keeps the two apart.
    for (const auto& [channels, rate] : {std::pair{2, 44100}, std::pair{1, 22050}}) {
        const std::string part = folder.file(std::to_string(rate) + ".mp3");
        writeAudioFile(part, AudioFileType::Mp3, channels, rate, 10 * rate,
                       toneSignal(rate, 440.0));
        const std::vector<std::uint8_t> bytes = readFileBytes(part);
        joined.insert(joined.end(), bytes.begin(), bytes.end());
    }
    const std::string mp3 = folder.file("joined.mp3");
    writeFileBytes(mp3, joined);
    const std::string xa = folder.file("joined.xa");

    const VeltraneRun run = runVeltrane({"convert", mp3, "-o", xa, "--game", "dpl"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const std::vector<std::string> lines = linesOf(run.err);
    // Exactly one warning is wanted, at the seam and not again for the frames behind it. The
    // pattern takes any time from 0:10.000 to 0:19.999, because the first part lasts 10 seconds
    // but the encoder may add some padding.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return std::regex_match(
                                    line, std::regex("Warning: Track #0: The audio changes to "
                                                     "22050 Hz, 1 channel\\(s\\) at "
                                                     "0:1[0-9]\\.[0-9]{3}; it is converted to "
                                                     "44100 Hz, 2 channel\\(s\\), the format "
                                                     "it starts in\\."));
                            }),
              1)
        << run.err;

    ASSERT_EQ(extract(xa).exitStatus, 0);
    const WavContent track = extracted(xa, 0);
    // Samples divided by 2 channels and by 44100 Hz give seconds: both parts of 10 seconds must be
    // there, with 0.1 seconds of room for padding.
    EXPECT_NEAR(static_cast<double>(track.samples.size()) / 2 / 44100, 20.0, 0.1);
    // The second half keeps its pitch: resampled, not relabelled.
    const std::vector<std::int16_t> secondHalf(track.samples.begin() + 2 * 11 * 44100,
                                               track.samples.begin() + 2 * 19 * 44100);
    // Had the 22050 Hz samples merely been relabelled as 44100 Hz, the tone would come out at 880
    // Hz.
    EXPECT_NEAR(toneFrequency(secondHalf, 2, 0, 44100), 440.0, 0.5);
    // The second part was mono, so this also shows that its channel was carried into both output
    // channels.
    EXPECT_NEAR(toneFrequency(secondHalf, 2, 1, 44100), 440.0, 0.5);
}

// Track 0 needs one adaptation and track 1 needs two, and both last equally long: 4000 frames at
// 22050 Hz and 2000 at 11025 Hz.
TEST_F(ConvertCommand, AdaptFixesMonoEightBitAndASecondRate) {
    const auto voice = toneSignal(22050, 300.0, 0.4);
    const std::string mono = wav16("mono.wav", 1, 22050, 4000, voice);
    const std::string eightBit = folder.file("eight.wav");
    writeAudioFile(eightBit, AudioFileType::Wav8, 2, 11025, 2000, toneSignal(11025, 500.0));
    const std::string xa = folder.file("adapted.xa");

    // The same inputs are tried without --adapt first, which shows that the option is what makes
    // the later run succeed.
    const VeltraneRun refused = runVeltrane({"convert", mono, eightBit, "-o", xa, "--game", "dpl"});
    EXPECT_EQ(refused.exitStatus, 1);

    const VeltraneRun run =
        runVeltrane({"convert", mono, eightBit, "-o", xa, "--game", "dpl", "--adapt"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    // The log fixes the order of the steps as well: widening comes before resampling, and track 1
    // takes the rate of track 0, not the other way round.
    EXPECT_THAT(linesOf(run.err),
                ElementsAre("Track #0: 1 channel(s), 22050 Hz, 16 bits per sample",
                            "Track #1: 2 channel(s), 11025 Hz, 8 bits per sample",
                            "Track #0: Loading samples",
                            "Track #0: Duplicating the mono channel to 2 channels",
                            "Track #1: Loading samples",
                            "Track #1: Widening 8-bit samples to 16 bits",
                            "Track #1: Resampling from 11025 Hz to 22050 Hz to match track #0",
                            "Track #0: Writing", "Track #1: Writing", "XA: Convertion done!"));

    ASSERT_EQ(extract(xa).exitStatus, 0);
    const WavContent track0 = extracted(xa, 0);
    const auto monoSamples = signalSamples(1, 4000, voice);
    ASSERT_EQ(track0.samples.size(), 2 * monoSamples.size());
    // Track 0 already has the target rate and width, so its samples must come back bit for bit,
    // each one in both channels.
    for (std::size_t frame = 0; frame < monoSamples.size(); ++frame) {
        EXPECT_EQ(track0.samples[2 * frame], monoSamples[frame]);
        EXPECT_EQ(track0.samples[2 * frame + 1], monoSamples[frame]);
    }
    const WavContent track1 = extracted(xa, 1);
    // Doubling the rate doubles the frames: 2000 * 22050 / 11025 = 4000, in two channels.
    EXPECT_EQ(track1.samples.size(), 2u * 4000);
    // The tone lasts about 0.18 seconds, some 90 periods, and started as 8-bit samples, so the
    // tolerance is wider than in the one-second test.
    EXPECT_NEAR(toneFrequency(track1.samples, 2, 1, 22050), 500.0, 1.0);
}

TEST_F(ConvertCommand, AdaptStillRefusesWhatItCannotFix) {
    const std::string surround = folder.file("surround.wav");
    // The width and the rate are acceptable here; the six channels are the one thing that stands
    // in the way.
    writeAudioFile(surround, AudioFileType::Wav16, 6, 22050, 100, chordSignal(22050));
    const VeltraneRun run =
        runVeltrane({"convert", surround, "-o", folder.file("x.xa"), "--game", "dpl", "--adapt"});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_THAT(run.err, HasSubstr("Error: Track #0 cannot be adapted"));
}

// Paths as text with '/' between folders: Windows resolves jobs-file paths
// with its own '\\'.
std::string slashes(std::string text) {
#ifdef _WIN32
    std::replace(text.begin(), text.end(), '\\', '/');
#endif
    return text;
}

// Inherits the folder and the helpers, so a jobs file and the inputs that wav16 makes lie side by
// side, and a job line can use bare file names.
class BatchCommand : public ConvertCommand {
protected:
    std::string jobsFile(const std::string& text) {
        // The name is the same on each call, so a second call within a test replaces the first
        // jobs file; run one before writing the next.
        const std::string path = folder.file("jobs.txt");
        // Binary mode keeps line ends and byte-order marks as given; text mode on Windows would
        // turn each "\r\n" into "\r\r\n".
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
};

TEST_F(BatchCommand, RunsEveryJobAndFailsWhenOneFails) {
    wav16("a.wav", 2, 22050, 3000, chordSignal(22050));
    wav16("b c.wav", 2, 22050, 6000, toneSignal(22050, 440));
#ifdef _WIN32
    // As Notepad saves it: a byte-order mark, CR LF line ends, backslashes
    // between folders, unquoted and quoted.
    std::string absoluteA = folder.file("a.wav");
    std::string absoluteBC = folder.file("b c.wav");
    // The folder's paths are built with '/', so they are rewritten to the form a Windows user
    // would type.
    std::replace(absoluteA.begin(), absoluteA.end(), '/', '\\');
    std::replace(absoluteBC.begin(), absoluteBC.end(), '/', '\\');
    const std::string jobs =
        jobsFile("\xEF\xBB\xBF# a soundtrack\r\n"
                 "one.xa " +
                 absoluteA +
                 " --game dpl   # track 0 only\r\n"
                 "\r\n"
                 "\"two tracks.xa\" .\\a.wav \"b c.wav\" --game driv3r --compress\r\n"
                 "bad.xa missing.wav --game dpl\r\n"
                 ".\\three.xa \"" +
                 absoluteBC + "\" --game driv3r\r\n");
#else
    const std::string jobs = jobsFile("# a soundtrack\n"
                                      "one.xa a.wav --game dpl   # track 0 only\n"
                                      "\n"
                                      "\"two tracks.xa\" a.wav 'b c.wav' --game driv3r --compress\n"
                                      "bad.xa missing.wav --game dpl\n"
                                      "three.xa b\\ c.wav --game driv3r\n");
#endif

    // Two workers let jobs overlap, which gives their logs the chance to mix.
    const VeltraneRun run = runVeltrane({"batch", jobs, "--jobs", "2"});
    EXPECT_EQ(run.exitStatus, 1);
    // The comment line and the blank line are not jobs, so six lines make four jobs. One failure
    // does not stop the others, yet it sets the status of the whole batch to 1.
    EXPECT_THAT(run.out, HasSubstr("Batch: 4 jobs, 3 written, 1 failed"));
    EXPECT_THAT(slashes(run.out), HasSubstr(slashes("failed: line 5: " + folder.file("bad.xa"))));
    for (const char* written : {"one.xa", "two tracks.xa", "three.xa"}) {
        EXPECT_EQ(runVeltrane({"info", folder.file(written)}).exitStatus, 0) << written;
    }
    EXPECT_FALSE(std::filesystem::exists(folder.file("bad.xa")));

    // Each job's log stands together, between its own header and footer.
    const auto lines = linesOf(run.err);
    int jobsSeen = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Headers and footers both begin with "== Job ", but the loop takes as a header just the
        // line that also holds "(line". Footers are thus skipped here and found by the inner loop.
        if (lines[i].rfind("== Job ", 0) != 0 || lines[i].find("(line") == std::string::npos) {
            continue;
        }
        ++jobsSeen;
        std::size_t end = i + 1;
        // Stops at the next line of either kind. If two logs were mixed, that line would be
        // another job's header, which says neither written nor failed, and the check below would
        // catch it.
        while (end < lines.size() && lines[end].rfind("== Job ", 0) != 0) {
            ++end;
        }
        // Asserted and not merely expected, because a header without a footer would make the next
        // line read past the end.
        ASSERT_LT(end, lines.size());
        EXPECT_THAT(lines[end], ::testing::AnyOf(HasSubstr(": written"), HasSubstr(": failed")));
        if (lines[i].find("bad.xa") != std::string::npos) {
            EXPECT_EQ(slashes(lines[i + 1]),
                      slashes("Error: \"" + folder.file("missing.wav") + "\" does not exist."));
        } else {
            // The last log line of a successful job stands directly before its footer.
            EXPECT_EQ(lines[end - 1], "XA: Convertion done!");
        }
    }
    // Without this count the loop would also pass when no header matched at all.
    EXPECT_EQ(jobsSeen, 4);
}

// Most rows begin with a valid job for one.xa. That one.xa is still missing afterwards shows that
// the whole jobs file is checked before the first job starts.
TEST_F(BatchCommand, RunsNothingWhenAJobLineIsWrong) {
    wav16("a.wav", 2, 22050, 100, chordSignal(22050));
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"one.xa a.wav --game dpl\ntwo.xa a.wav --game nes\n", "jobs.txt:2:"},
        {"one.xa \"a.wav --game dpl\n", "unterminated \" quote"},
        {"one.xa a.wav --game dpl\n./one.xa a.wav --game driv3r\n", "is also written by line 1"},
        {"one.xa a.wav --game dpl\ntwo.xa one.xa --game dpl\n", "is the output of line 1"},
        {"one.xa a.wav --game dpl\n./a.wav a.wav --game dpl\n", "jobs.txt:2: the XA file"},
        {"one.xa My Great Song.mp3 --game dpl\n",
         "jobs.txt:1: 4 paths (\"one.xa\", \"My\", \"Great\", \"Song.mp3\"), but a job takes its "
         "XA "
         "file and one or two tracks: put a path that holds blanks in double quotes"},
        {"one.xa a.wav --game dpl --fast\n", "jobs.txt:1: unknown option \"--fast\""},
        {"\"\" a.wav --game dpl\n", "jobs.txt:1: OUT: an empty path names no file"},
        {"one.xa a.wav \"\" --game dpl\n", "jobs.txt:1: TRACK1: an empty path names no file"},
#ifndef _WIN32
        {"one.xa a.wav --game dpl\none.xa a\\\r\n",
         "jobs.txt:2: a backslash at column 9 ends the line"},
#endif
    };
    // In the backslash row "one.xa a" takes up columns 1 to 8, which puts the backslash at column
    // 9; the CR behind it belongs to the line end and is no character it could escape.
    for (const auto& c : cases) {
        const VeltraneRun run = runVeltrane({"batch", jobsFile(c.text)});
        EXPECT_EQ(run.exitStatus, 2) << c.text;
        EXPECT_THAT(run.err, HasSubstr(c.message)) << c.text;
        EXPECT_FALSE(std::filesystem::exists(folder.file("one.xa"))) << c.text;
    }
    // A jobs file that cannot be read has status 3, apart from the 2 for one with wrong content.
    EXPECT_EQ(runVeltrane({"batch", folder.file("none.txt")}).exitStatus, 3);
}

// As editors save text: UTF-8 is taken with or without a byte-order mark;
// UTF-16 (Notepad's "Unicode") and a legacy code page are refused with one
// line saying how the file seems to be saved, not an error for each line.
TEST_F(BatchCommand, AJobsFileThatIsNotUtf8GetsOneErrorSayingHowItIsSaved) {
    const std::u16string lines = u"# caf\u00E9 music\r\nout.xa missing.wav --game dpl\r\n";
    // Writes each 16-bit unit as two bytes in the chosen order. The letter U+00E9 becomes E9 00 in
    // little-endian and 00 E9 in big-endian, and the mark U+FEFF becomes FF FE or FE FF.
    const auto utf16 = [&](bool bigEndian, bool byteOrderMark) {
        std::string bytes;
        for (const char16_t unit : (byteOrderMark ? u"\uFEFF" : u"") + lines) {
            const char high = static_cast<char>(unit >> 8);
            const char low = static_cast<char>(unit & 0xFF);
            bytes += bigEndian ? std::string{high, low} : std::string{low, high};
        }
        return bytes;
    };
    const std::string littleEndian = "seems to be saved as UTF-16 (\"Unicode\" in Notepad); save "
                                     "it as UTF-8";
    const std::string bigEndian = "seems to be saved as UTF-16 big-endian (\"Unicode big endian\" "
                                  "in Notepad); save it as UTF-8";
    // In the Windows-1252 row the five characters "# caf" precede the byte E9, hence column 6. The
    // blank after it cannot continue a UTF-8 sequence, so the text is not valid there.
    const struct {
        const char* name;
        std::string bytes;
        std::string error; // empty: the file is read, and its job fails on the missing track
    } cases[] = {
        {"UTF-8", "# caf\xC3\xA9 music\nout.xa missing.wav --game dpl\n", ""},
        {"UTF-8 with a byte-order mark",
         "\xEF\xBB\xBF# caf\xC3\xA9 music\r\nout.xa missing.wav --game dpl\r\n", ""},
        {"UTF-16LE with a byte-order mark", utf16(false, true), littleEndian},
        {"UTF-16BE with a byte-order mark", utf16(true, true), bigEndian},
        {"UTF-16LE without a byte-order mark", utf16(false, false), littleEndian},
        {"Windows-1252", "# caf\xE9 music\r\nout.xa missing.wav --game dpl\r\n",
         "is not UTF-8 text (line 1, column 6): it seems to be saved in a legacy code page such "
         "as Windows-1252 (\"ANSI\" in Notepad); save it as UTF-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string jobs = jobsFile(c.bytes);
        const VeltraneRun run = runVeltrane({"batch", jobs});
        if (c.error.empty()) {
            // Status 1 and the complaint about the missing track prove that the text was
            // understood and the job was started; a refused file would give status 2.
            EXPECT_EQ(run.exitStatus, 1);
            EXPECT_THAT(run.err, HasSubstr("missing.wav\" does not exist."));
            continue;
        }
        EXPECT_EQ(run.exitStatus, 2);
        // ElementsAre demands a single line, so a further error for any of the file's lines would
        // fail the row.
        EXPECT_THAT(linesOf(run.err), ElementsAre("veltrane: \"" + jobs + "\" " + c.error +
                                                  "; nothing was converted"));
    }
}

// Counts agree with their number, and the usage line and the limits of the
// options say what they take, before any work is done.
TEST_F(BatchCommand, UsageAndCountsSpeakPlainly) {
    const std::string track = wav16("a.wav", 2, 22050, 100, chordSignal(22050));
    const std::string xa = folder.file("out.xa");
    // The track does not exist on purpose: the accepted run below then ends quickly, with a known
    // count of failures.
    const std::string jobs = jobsFile("one.xa missing.wav --game dpl\n");
    // The job counts lie just outside both ends of the range, between two whole numbers, and
    // beyond what 64 bits can hold, so a value that wraps round or is cut off would be noticed.
    const struct {
        std::vector<std::string> arguments;
        std::string errorLine;
    } refused[] = {
        {{"convert", track, "-o", "", "--game", "dpl"}, "--output: an empty path names no file"},
        {{"convert", "", "-o", xa, "--game", "dpl"}, "TRACK0: an empty path names no file"},
        {{"batch", jobs, "--jobs", "0"}, "--jobs: \"0\" is not a whole number from 1 to 256"},
        {{"batch", jobs, "--jobs", "257"}, "--jobs: \"257\" is not a whole number from 1 to 256"},
        {{"batch", jobs, "-j", "2.5"}, "--jobs: \"2.5\" is not a whole number from 1 to 256"},
        {{"batch", jobs, "--jobs", "99999999999999999999"},
         "--jobs: \"99999999999999999999\" is not a whole number from 1 to 256"},
    };
    for (const auto& c : refused) {
        const VeltraneRun run = runVeltrane(c.arguments);
        EXPECT_EQ(run.exitStatus, 2) << c.errorLine;
        EXPECT_THAT(linesOf(run.err),
                    ElementsAre(c.errorLine, "Run with --help for more information."));
    }
    EXPECT_FALSE(std::filesystem::exists(xa));

    // 256 is the largest count accepted. There is a single job, so the summary has to say "1 job"
    // and not "1 jobs".
    const VeltraneRun one = runVeltrane({"batch", jobs, "--jobs", "256"});
    EXPECT_THAT(one.out, HasSubstr("Batch: 1 job, 0 written, 1 failed\n"));

    // Help that was asked for goes to standard output, unlike the usage errors above, which go to
    // standard error.
    EXPECT_THAT(runVeltrane({"convert", "--help"}).out,
                HasSubstr("Usage: veltrane convert [OPTIONS] TRACK0 [TRACK1]\n"));
}

#ifndef _WIN32
// Names come from outside: an escape sequence in one reaches the terminal
// shown, never as it is, in a job's header, its log and the summary, and in
// an error of the jobs file.
TEST_F(BatchCommand, ControlCharactersInNamesAreShownEscaped) {
    // The names hold the raw byte 1B, and the expected texts hold the four characters \x1B in its
    // place. The track is missing so that its name also turns up in an error message.
    const VeltraneRun run =
        runVeltrane({"batch", jobsFile("red\x1B[31m.xa missing\x1B[2J.wav --game dpl\n")});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_THAT(run.err, HasSubstr("): " + folder.file("red\\x1B[31m.xa") + "\n"));
    EXPECT_THAT(run.err,
                HasSubstr("Error: \"" + folder.file("missing\\x1B[2J.wav") + "\" does not exist."));
    EXPECT_THAT(run.out, HasSubstr("failed: line 1: " + folder.file("red\\x1B[31m.xa")));

    // Each of the two lines has its own mistake, and both are expected in one run, so the first
    // error does not end the reading of the file.
    const VeltraneRun refused = runVeltrane(
        {"batch", jobsFile("a.xa b.wav --game dpl --\x1B[2J\nc.xa d.wav --game nes\x07\n")});
    EXPECT_EQ(refused.exitStatus, 2);
    EXPECT_THAT(refused.err, HasSubstr("unknown option \"--\\x1B[2J\""));
    EXPECT_THAT(refused.err, HasSubstr("nes\\x07"));
    // The checks above show that the escaped form is there; these show that no raw control byte is
    // printed as well, in some other message of the same run.
    for (const VeltraneRun* r : {&run, &refused}) {
        EXPECT_EQ(r->err.find('\x1B'), std::string::npos) << r->err;
        EXPECT_EQ(r->out.find('\x1B'), std::string::npos) << r->out;
        EXPECT_EQ(r->err.find('\x07'), std::string::npos) << r->err;
    }
}
#endif

} // namespace
} // namespace veltrane::test
