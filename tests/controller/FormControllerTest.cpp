// The form controller without a toolkit: start-up, the request's checks in
// their order, staging in a private folder and its removal, the run on its
// own thread, the close that waits for it, the clearing of Audio 2, and
// dropped files; with the real modules and run.
#include "tests/support/RunFixtures.h"
#include "tests/support/ScriptedForm.h"

#include "ui/controller/ApplicationInfo.h"
#include "ui/controller/FormController.h"

#include "engine/ConversionRun.h"
#include "engine/Log.h"
#include "format/XAHeader.h"
#include "platform/PrivateFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <set>

namespace veltrane::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ui::FormControl;
using Bytes = std::vector<std::uint8_t>;

constexpr int SampleRate = 44100;
constexpr std::int64_t FrameCount = 2205;
const std::string Caption = "Veltrane GUI - v1.0";

void writeWave(const std::string& path, std::int64_t frameCount = FrameCount) {
    writeAudioFile(path, AudioFileType::Wav16, 2, SampleRate, frameCount, chordSignal(SampleRate));
}

Bytes concatenated(Bytes first, const Bytes& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

TXAHeader readXAHeader(const std::string& path) {
    const Bytes bytes = readFileBytes(path);
    std::array<std::uint8_t, XAHeaderByteLength> header{};
    if (bytes.size() < header.size()) {
        throw std::runtime_error("no XA header in " + path);
    }
    std::copy_n(bytes.begin(), header.size(), header.begin());
    return decodeXAHeader(header);
}

// The log of a run made directly on this thread, one entry per line.
std::vector<std::string> directRunLog(const std::string& XAPath, const std::string& track0,
                                      const std::string& track1, bool compress, TGame game) {
    ScriptedView capture;
    const ScopedLogSink sink([&capture](const std::string& text) { capture.appendLogLine(text); });
    ConvertToXA(XAPath, track0, track1, compress, game);
    return capture.log;
}

// The entries of a folder, sorted.
std::vector<std::string> entriesOf(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(fsPath(folder))) {
        names.push_back(utf8Path(entry.path().filename()));
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The folder part of a path, without its separator.
std::string folderOf(const std::string& path) {
    return path.substr(0, path.find_last_of(platform::PathSeparators));
}

class FormControllerTest : public ::testing::Test {
protected:
    FormControllerTest() {
        view.messagesSeen = &person.messages;
        form = std::make_unique<ui::FormController>(view, person, program.path(), staging.path());
        form->FormCreate();
        watchTheRun(false);
    }
    ~FormControllerTest() override {
        view.runPostedUntil([this] { return !form->isConverting(); });
        form->FormClose();
    }

    // Records each call and the staged copies; converts for real when asked.
    void watchTheRun(bool convert) {
        form->setConversionRun([this, convert](const ConversionRequest& request) {
            runCalls.push_back(recordRunCall(request));
            ++runCount;
            if (convert) {
                runOnDisk(request);
            }
        });
    }

    // The form as the person leaves it, without the pickers' log lines.
    void fillForm(const std::string& audio1, const std::string& audio2, const std::string& xa,
                  std::optional<FormControl> game = FormControl::RadioButton1) {
        view.texts[FormControl::Edit1] = audio1;
        view.texts[FormControl::Edit2] = audio2;
        view.texts[FormControl::Edit3] = xa;
        if (game) {
            view.select(*game);
        }
    }
    // Clicks "Convert to XA" and lets the window's thread run until the
    // request has ended.
    void convert() {
        form->Button3Click();
        ASSERT_TRUE(view.runPostedUntil([this] { return !form->isConverting(); }));
    }

    ProgramFolder program;
    TempFolder staging; // the user's temporary folder, as far as the form knows
    TempFolder inputs;
    ScriptedView view;
    ScriptedInteraction person;
    std::unique_ptr<ui::FormController> form;
    std::vector<RunCall> runCalls; // written on the run's thread, read after it ended
    std::atomic<int> runCount{0};
};

TEST(FormControllerStartUp, NamesEachMissingModuleInOrderAndKeepsConversionOff) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows also finds a module in the test program's own folder, which holds "
                    "both; the Win32 window's tests start the real program alone in a folder";
#endif
    const std::string decoderLine =
        std::string("Error: Cannot load required library \"") + AudiereModuleName + "\".";
    const std::string compressorLine =
        std::string("Error: Cannot load required library \"") + IMAManagerModuleName + "\".";
    const struct {
        bool withDecoder;
        bool withCompressor;
        std::vector<std::string> log;
    } rows[] = {
        {true, true, {}},
        {false, false, {decoderLine, compressorLine}},
        {true, false, {compressorLine}},
        {false, true, {decoderLine}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.log.size());
        ProgramFolder program(row.withDecoder, row.withCompressor);
        ScriptedView view;
        ScriptedInteraction person;
        ui::FormController form(view, person, program.path(), program.path());
        form.FormCreate();
        EXPECT_EQ(view.log, row.log);
        const bool convertible = row.log.empty();
        EXPECT_EQ(view.isEnabled(FormControl::Button3), convertible);
        // The pickers still work.
        person.chooseFile(program.file("a.wav"));
        form.Button1Click();
        EXPECT_EQ(view.log.size(), row.log.size() + 1);
        EXPECT_TRUE(form.FormCloseQuery());
        form.FormClose();
    }
}

TEST_F(FormControllerTest, PickersShareTheOpenDialogAndLogWhatWasChosen) {
    person.chooseFile("/music/first song.mp3", 1);
    form->Button1Click();
    person.chooseFile("/music/second.ogg", 2);
    form->Button2Click();
    form->Button4Click(); // cancelled: no answer left
    person.chooseFile("/games/stream.XA");
    form->Button4Click();

    ASSERT_EQ(person.openedDialogs.size(), 4u);
    EXPECT_EQ(person.openedDialogs[1].fileName, "/music/first song.mp3");
    EXPECT_EQ(person.openedDialogs[1].filterIndex, 1);
    EXPECT_EQ(person.openedDialogs[2].mode, ui::FileDialogState::Mode::Save);
    EXPECT_EQ(person.openedDialogs[2].filter, "XA Audio File (*.XA)|*.XA");
    EXPECT_EQ(person.openedDialogs[2].defaultExtension, "XA");
    EXPECT_EQ(view.text(FormControl::Edit2), "/music/second.ogg");
    EXPECT_EQ(view.text(FormControl::Edit3), "/games/stream.XA");
    EXPECT_THAT(view.log,
                ElementsAre("Track #0: Using first song.mp3", "Track #1: Using second.ogg",
                            "XA: Output set to /games/stream.XA"));
}

// The checks in their order: each row fails one check and passes every
// earlier one; only the first failure is shown.
TEST_F(FormControllerTest, RequestChecksTheFormInOrderAndConvertsNothingWhenOneFails) {
    enum class Output { None, New, Audio1, Audio1Dotted, Audio1HardLink, Audio2, Audio2Symlink };
    const struct {
        const char* name;
        const char* audio1; // "", "file", "deleted" or "folder"
        const char* audio2; // "", "file" or "deleted"
        Output output;
        bool withGame;
        const char* message;
    } rows[] = {
        {"nothing chosen", "", "", Output::None, false,
         "Load at least Audio 1. Audio 2 is optional."},
        {"no Audio 1, whatever else is set", "", "file", Output::New, true,
         "Load at least Audio 1. Audio 2 is optional."},
        {"Audio 1 deleted after it was chosen", "deleted", "deleted", Output::New, true,
         "Audio 1 Not Found!"},
        {"Audio 1 is a folder", "folder", "", Output::New, true, "Audio 1 Not Found!"},
        {"Audio 2 deleted, Audio 1 fine", "file", "deleted", Output::New, true,
         "Audio 2 Not Found!"},
        {"no XA path", "file", "file", Output::None, false,
         "Please set a path to save the XA file."},
        {"no game, even with the XA path on Audio 1", "file", "", Output::Audio1, false,
         "Select a game first."},
        {"XA path is Audio 1", "file", "file", Output::Audio1, true,
         "The XA file would replace Audio 1."},
        {"XA path is Audio 1 spelled with ./", "file", "", Output::Audio1Dotted, true,
         "The XA file would replace Audio 1."},
        {"XA path is a second hard link to Audio 1", "file", "", Output::Audio1HardLink, true,
         "The XA file would replace Audio 1."},
        {"XA path is Audio 2", "file", "file", Output::Audio2, true,
         "The XA file would replace Audio 2."},
        {"XA path is a symbolic link to Audio 2", "file", "file", Output::Audio2Symlink, true,
         "The XA file would replace Audio 2."},
    };
    int rowIndex = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string folder = inputs.file("row" + std::to_string(rowIndex++) + "/");
        std::filesystem::create_directory(folder);
        const auto prepare = [&folder](const std::string& kind, const std::string& name) {
            const std::string path = folder + name;
            if (kind == "folder") {
                std::filesystem::create_directory(path);
            } else if (kind == "file") {
                writeWave(path);
            }
            return kind.empty() ? std::string() : path;
        };
        const std::string audio1 = prepare(row.audio1, "one.wav");
        const std::string audio2 = prepare(row.audio2, "two.wav");
        std::string xa;
        switch (row.output) {
        case Output::None:
            break;
        case Output::New:
            xa = folder + "out.XA";
            break;
        case Output::Audio1:
            xa = audio1;
            break;
        case Output::Audio1Dotted:
            xa = folder + "./one.wav";
            break;
        case Output::Audio1HardLink:
            xa = folder + "one.XA";
            std::filesystem::create_hard_link(audio1, xa);
            break;
        case Output::Audio2:
            xa = audio2;
            break;
        case Output::Audio2Symlink:
            xa = folder + "two.XA";
            try {
                std::filesystem::create_symlink(audio2, xa);
            } catch (const std::filesystem::filesystem_error&) {
                continue; // a system that grants no symbolic links
            }
            break;
        }
        if (std::string(row.audio1) == "deleted") {
            std::filesystem::remove(folder + "one.wav");
        }
        if (std::string(row.audio2) == "deleted") {
            std::filesystem::remove(folder + "two.wav");
        }
        const Bytes audio1Before =
            std::string(row.audio1) == "file" ? readFileBytes(audio1) : Bytes();
        fillForm(audio1, audio2, xa,
                 row.withGame ? std::optional(FormControl::RadioButton2) : std::nullopt);
        if (!row.withGame) {
            view.checked.clear();
        }
        view.checked.insert(FormControl::CheckBox1);
        person.messages.clear();
        const std::vector<std::string> logBefore = view.log;

        convert();

        ASSERT_EQ(person.messages.size(), 1u);
        EXPECT_EQ(person.messages[0].title, Caption);
        EXPECT_EQ(person.messages[0].text, row.message);
        EXPECT_EQ(person.messages[0].icon, ui::MessageIcon::Warning);
        EXPECT_EQ(view.log, logBefore);
        EXPECT_EQ(runCount, 0);
        EXPECT_THAT(program.otherFiles(), IsEmpty());
        EXPECT_THAT(entriesOf(staging.path()), IsEmpty());
        if (!audio1Before.empty()) {
            EXPECT_EQ(readFileBytes(audio1), audio1Before);
        }
        // The form's values were taken before the checks.
        EXPECT_EQ(form->XAPath, xa);
        EXPECT_TRUE(form->CompressAudio);
        view.checked.clear();
        form->Game = gmDriv3r;
    }
}

// The program's folder is only read: a request whose staging folder cannot
// be made says where and why, and takes nothing from the form.
TEST_F(FormControllerTest, NoStagingFolderShowsAnErrorAndTakesNothingFromTheForm) {
    writeWave(inputs.file("song.wav"));
    fillForm(inputs.file("song.wav"), "", inputs.file("music.XA"), FormControl::RadioButton2);
    view.checked.insert(FormControl::CheckBox1);
    const std::string gone = inputs.file("gone");
    ui::FormController elsewhere(view, person, program.path(), gone);
    elsewhere.XAPath = "kept";
    elsewhere.Button3Click();

    ASSERT_EQ(person.messages.size(), 1u);
    EXPECT_EQ(person.messages[0].title, Caption);
#ifdef _WIN32
    const int noSuchFolder = 3; // ERROR_PATH_NOT_FOUND
#else
    const int noSuchFolder = ENOENT;
#endif
    EXPECT_EQ(person.messages[0].text,
              "Can't create a staging folder in " + gone + ": " +
                  platform::errorText(platform::systemError(noSuchFolder)) + ".");
    EXPECT_EQ(person.messages[0].icon, ui::MessageIcon::Error);
    EXPECT_EQ(elsewhere.XAPath, "kept");
    EXPECT_FALSE(elsewhere.CompressAudio);
    EXPECT_EQ(elsewhere.Game, gmDriv3r);
    EXPECT_FALSE(elsewhere.isConverting());
    EXPECT_EQ(runCount, 0);
    EXPECT_FALSE(std::filesystem::exists(fsPath(gone)));
    EXPECT_THAT(view.log, IsEmpty());
}

// Staging: the run gets copies named after the input's extension in a new
// folder of the request's own, private to the user, and the log names the
// user's files; a lower-case .mp3 copy loses its tag, the inputs stay as they
// were, and the folder is gone after the run.
TEST_F(FormControllerTest, StagesEachInputInAPrivateFolderAndRemovesItAfterTheRun) {
    writeWave(inputs.file("song.wav"));
    const Bytes wave = readFileBytes(inputs.file("song.wav"));
    const Bytes tagged = concatenated(id3v2Tag(96), wave);
    writeFileBytes(inputs.file("tagged.mp3"), tagged);
    writeFileBytes(inputs.file("LOUD.MP3"), tagged);
    writeFileBytes(inputs.file("noextension"), wave);

    const struct {
        const char* audio1;
        const char* audio2;
        const char* staged0;
        const char* staged1;
        Bytes bytes0;
        Bytes bytes1;
    } rows[] = {
        {"song.wav", "", "temp.wav", "", wave, {}},
        {"tagged.mp3", "", "temp.mp3", "", wave, {}},
        {"noextension", "LOUD.MP3", "temp", "temp1.MP3", wave, tagged},
        {"song.wav", "song.wav", "temp.wav", "temp1.wav", wave, wave},
    };
    std::set<std::string> foldersSeen;
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.audio1) + " + " + row.audio2);
        runCalls.clear();
        const std::string audio2 = *row.audio2 ? inputs.file(row.audio2) : "";
        fillForm(inputs.file(row.audio1), audio2, inputs.file("out.XA"));
        std::filesystem::perms stagingPermissions{};
        std::vector<std::string> stagingEntries;
        form->setConversionRun([&](const ConversionRequest& request) {
            runCalls.push_back(recordRunCall(request));
            const std::string stagingFolder = folderOf(request.Track0Path);
            stagingPermissions = std::filesystem::status(fsPath(stagingFolder)).permissions();
            stagingEntries = entriesOf(stagingFolder);
        });
        convert();
        EXPECT_THAT(person.messages, IsEmpty());
        ASSERT_EQ(runCalls.size(), 1u);
        const RunCall& call = runCalls[0];
        EXPECT_EQ(call.XAPath, inputs.file("out.XA"));
        const std::string folder = folderOf(call.Track0Path);
        EXPECT_EQ(folderOf(folder) + "/", staging.path());
        EXPECT_EQ(ui::fileNamePart(folder).rfind(ui::StagingFolderPrefix, 0), 0u) << folder;
        EXPECT_TRUE(foldersSeen.insert(folder).second) << "a new folder for each request";
        EXPECT_EQ(ui::fileNamePart(call.Track0Path), row.staged0);
        if (*row.staged1) {
            EXPECT_EQ(call.Track1Path, folder + platform::PathSeparators[0] + row.staged1);
        } else {
            EXPECT_EQ(call.Track1Path, "");
        }
        EXPECT_EQ(call.staged0, row.bytes0);
        EXPECT_EQ(call.staged1, row.bytes1);
        EXPECT_EQ(call.Options.Track0DisplayName, inputs.file(row.audio1));
        EXPECT_EQ(call.Options.Track1DisplayName, audio2);
#ifndef _WIN32
        EXPECT_EQ(stagingPermissions, std::filesystem::perms::owner_all);
#endif
        std::vector<std::string> expectedEntries{platform::PrivateFolderLockName, row.staged0};
        if (*row.staged1) {
            expectedEntries.push_back(row.staged1);
        }
        std::sort(expectedEntries.begin(), expectedEntries.end());
        EXPECT_EQ(stagingEntries, expectedEntries);
        EXPECT_THAT(entriesOf(staging.path()), IsEmpty());
        EXPECT_THAT(program.otherFiles(), IsEmpty());
    }
    EXPECT_EQ(readFileBytes(inputs.file("tagged.mp3")), tagged);
    EXPECT_EQ(readFileBytes(inputs.file("LOUD.MP3")), tagged);
}

// Two windows converting at once each stage in a folder of their own and
// both succeed; neither folder outlives its run.
TEST_F(FormControllerTest, TwoWindowsConvertAtOnce) {
    writeWave(inputs.file("one.mp3"));
    ScriptedView otherView;
    ScriptedInteraction otherPerson;
    ui::FormController other(otherView, otherPerson, program.path(), staging.path());
    other.FormCreate();
    const auto gate = std::make_shared<Gate>();
    std::vector<std::string> stagedWhileBothRan;
    form->setConversionRun(heldRun(gate));
    fillForm(inputs.file("one.mp3"), "", inputs.file("first.XA"));
    form->Button3Click();
    ASSERT_TRUE(gate->waitUntilReached());

    other.setConversionRun([&](const ConversionRequest& request) {
        stagedWhileBothRan = entriesOf(staging.path());
        runOnDisk(request);
    });
    otherView.texts = view.texts;
    otherView.texts[FormControl::Edit3] = inputs.file("second.XA");
    otherView.select(FormControl::RadioButton1);
    other.Button3Click();
    ASSERT_TRUE(otherView.runPostedUntil([&other] { return !other.isConverting(); }));
    gate->release();
    ASSERT_TRUE(view.runPostedUntil([this] { return !form->isConverting(); }));

    EXPECT_EQ(stagedWhileBothRan.size(), 2u);
    EXPECT_THAT(person.messages, IsEmpty());
    EXPECT_THAT(otherPerson.messages, IsEmpty());
    EXPECT_EQ(view.log.back(), "XA: Convertion done!");
    EXPECT_EQ(otherView.log.back(), "XA: Convertion done!");
    EXPECT_EQ(readFileBytes(inputs.file("first.XA")), readFileBytes(inputs.file("second.XA")));
    EXPECT_THAT(entriesOf(staging.path()), IsEmpty());
    other.FormClose();
}

// A start removes the staging folders that a killed program left, and only
// those: folders in use, half-made ones and anything else stay.
TEST_F(FormControllerTest, AStartRemovesStaleStagingFoldersOnly) {
    const std::string prefix = ui::StagingFolderPrefix;
    // Left by a killed run: its lock file is there and nobody holds it.
    const std::string stale = staging.file(prefix + "-dead1");
    std::filesystem::create_directory(fsPath(stale));
    writeFileBytes(stale + "/" + platform::PrivateFolderLockName, {'4', '2', '\n'});
    writeFileBytes(stale + "/temp.mp3", {1, 2, 3});
    // Not ours: no lock file, or another name.
    std::filesystem::create_directory(fsPath(staging.file(prefix + "-nolock")));
    std::filesystem::create_directory(fsPath(staging.file("someone-else")));
    writeFileBytes(staging.file(prefix + "-a-file"), {1});
    // In use by a living owner.
    const auto inUse = platform::PrivateFolder::create(staging.path(), prefix);
    ASSERT_TRUE(inUse) << platform::errorText(inUse.error());

    ScriptedView otherView;
    ScriptedInteraction otherPerson;
    ui::FormController starting(otherView, otherPerson, program.path(), staging.path());
    starting.FormCreate();

    std::vector<std::string> expected{"someone-else", prefix + "-a-file", prefix + "-nolock",
                                      ui::fileNamePart((*inUse)->path())};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entriesOf(staging.path()), expected);
    EXPECT_THAT(otherView.log, IsEmpty());
    starting.FormClose();
}

// Audio 2 can be taken back, and the next request then writes one track
// (not the copy of the Audio 2 that was cleared).
TEST_F(FormControllerTest, ClearingAudio2LeadsBackToASingleTrack) {
    watchTheRun(true);
    writeWave(inputs.file("one.wav"));
    writeWave(inputs.file("two.wav"), FrameCount * 2);
    fillForm(inputs.file("one.wav"), inputs.file("two.wav"), inputs.file("pair.XA"));
    convert();
    EXPECT_GT(readXAHeader(inputs.file("pair.XA")).Track1Size, 0);

    form->ClearAudio2();
    EXPECT_EQ(view.text(FormControl::Edit2), "");
    EXPECT_EQ(view.text(FormControl::Edit1), inputs.file("one.wav"));
    EXPECT_EQ(view.text(FormControl::Edit3), inputs.file("pair.XA"));
    EXPECT_EQ(view.log.back(), "Track #1: Cleared");
    EXPECT_FALSE(form->canClearAudio2());
    form->ClearAudio2(); // nothing left to clear: nothing logged
    EXPECT_EQ(view.log.back(), "Track #1: Cleared");
    EXPECT_EQ(view.log.end()[-2], "XA: Convertion done!");

    view.texts[FormControl::Edit3] = inputs.file("single.XA");
    convert();
    ASSERT_EQ(runCalls.size(), 2u);
    EXPECT_EQ(runCalls[1].Track1Path, "");
    EXPECT_EQ(form->StagedTrack1, "");
    EXPECT_EQ(view.log.back(), "XA: Convertion done!");
    EXPECT_EQ(readXAHeader(inputs.file("single.XA")).Track1Size, 0);
    EXPECT_THAT(person.messages, IsEmpty());
    EXPECT_THAT(program.otherFiles(), IsEmpty());
}

// The run goes on its own thread: the window's thread stays free, the form
// is frozen from the click to the end, the log fills as the run writes, and
// a close waits for the end.
TEST_F(FormControllerTest, RunsOffTheWindowThreadWithTheFormFrozenAndClosesAfterTheEnd) {
    writeWave(inputs.file("one.wav"), SampleRate * 3);
    writeWave(inputs.file("two.wav"), SampleRate * 3);
    const auto gate = std::make_shared<Gate>();
    form->setConversionRun(
        [this, run = heldWhileCompressingTrack1(gate)](const ConversionRequest& request) {
            ++runCount;
            run(request);
        });
    fillForm(inputs.file("one.wav"), inputs.file("two.wav"), inputs.file("music.XA"),
             FormControl::RadioButton2);
    view.checked.insert(FormControl::CheckBox1);

    form->Button3Click();
    ASSERT_TRUE(gate->waitUntilReached());
    // The run is held in the middle of compressing track 1.
    EXPECT_TRUE(form->isConverting());
    for (const FormControl control :
         {FormControl::Button1, FormControl::Button2, FormControl::Button4, FormControl::Button3,
          FormControl::RadioButton1, FormControl::RadioButton2, FormControl::CheckBox1}) {
        EXPECT_FALSE(view.isEnabled(control)) << static_cast<int>(control);
    }
    view.runPosted();
    ASSERT_FALSE(view.log.empty());
    EXPECT_EQ(view.log.back(), "Track #1: Compressing");

    // Nothing that reaches the controller now changes the run or starts another.
    form->Button3Click();
    form->Button1Click();
    form->ClearAudio2();
    view.select(FormControl::RadioButton1);
    view.checked.erase(FormControl::CheckBox1);
    EXPECT_TRUE(person.openedDialogs.empty());
    EXPECT_EQ(view.text(FormControl::Edit2), inputs.file("two.wav"));
    EXPECT_FALSE(form->FormCloseQuery());
    EXPECT_FALSE(form->FormCloseQuery());
    EXPECT_THAT(person.questions, ElementsAre(ui::StopQuestion));
    EXPECT_EQ(std::count(view.log.begin(), view.log.end(), ui::WaitingForRunLine), 1);
    EXPECT_TRUE(view.closeRequests.empty());

    gate->release();
    ASSERT_TRUE(view.runPostedUntil([this] { return !form->isConverting(); }));
    EXPECT_EQ(runCount, 1);
    EXPECT_THAT(view.closeRequests, ElementsAre(0u));
    EXPECT_TRUE(form->FormCloseQuery());
    EXPECT_TRUE(view.isEnabled(FormControl::Button3));
    EXPECT_THAT(person.messages, IsEmpty());
    EXPECT_THAT(program.otherFiles(), IsEmpty());

    // The file is the one the click asked for, and the log holds the lines
    // of the same run made directly, in order.
    const TXAHeader header = readXAHeader(inputs.file("music.XA"));
    EXPECT_EQ(header.Magic, XAMagicDriverParallelLines);
    EXPECT_EQ(header.Compressed, 1);
    EXPECT_EQ(form->Game, gmDriverParallelLines);
    std::vector<std::string> runLog = view.log;
    runLog.erase(std::find(runLog.begin(), runLog.end(), ui::WaitingForRunLine));
    EXPECT_EQ(runLog, directRunLog(inputs.file("direct.XA"), inputs.file("one.wav"),
                                   inputs.file("two.wav"), true, gmDriverParallelLines));
    EXPECT_EQ(readFileBytes(inputs.file("music.XA")), readFileBytes(inputs.file("direct.XA")));
}

// A window destroyed in the middle of a run waits for it: the file is whole,
// the copies are gone, and what the run posted afterwards does nothing.
TEST_F(FormControllerTest, DestroyingTheControllerDuringARunWaitsForIt) {
    writeWave(inputs.file("one.wav"), SampleRate * 2);
    const auto gate = std::make_shared<Gate>();
    form->setConversionRun(heldRun(gate));
    fillForm(inputs.file("one.wav"), "", inputs.file("music.XA"));
    form->Button3Click();
    ASSERT_TRUE(gate->waitUntilReached());
    gate->release();
    form.reset();
    const std::vector<std::string> logBefore = view.log;
    view.runPosted();

    EXPECT_EQ(view.log, logBefore);
    EXPECT_EQ(readFileBytes(inputs.file("music.XA")).size(),
              static_cast<std::size_t>(XATrack0Offset +
                                       readXAHeader(inputs.file("music.XA")).Track0Size));
    EXPECT_THAT(program.otherFiles(), IsEmpty());
    EXPECT_THAT(entriesOf(staging.path()), IsEmpty());
    form = std::make_unique<ui::FormController>(view, person, program.path(), staging.path());
}

// A failed close of the XA file leaves the run as an error: the window shows
// it after the run in the application's error box, removes the copies with
// their folder, takes new requests, and still closes when that was asked
// during the run.
TEST_F(FormControllerTest, AFailedCloseEndsInAnErrorBoxAfterTheRun) {
    writeWave(inputs.file("song.wav"));
    const auto gate = std::make_shared<Gate>();
    // The run goes on to its failed close even though the close box stops it.
    form->setConversionRun(heldRun(gate, [](const ConversionRequest& request) {
        ConversionRequest unstoppable = request;
        unstoppable.Options.StopRequested = {};
        runWithFullDiskOnClose(unstoppable);
    }));
    fillForm(inputs.file("song.wav"), inputs.file("song.wav"), inputs.file("music.XA"));
    form->Button3Click();
    ASSERT_TRUE(gate->waitUntilReached());
    EXPECT_FALSE(form->FormCloseQuery());
    gate->release();
    ASSERT_TRUE(view.runPostedUntil([this] { return !form->isConverting(); }));

    ASSERT_EQ(person.messages.size(), 1u);
    EXPECT_EQ(person.messages[0].title, ui::ApplicationTitle);
    EXPECT_EQ(person.messages[0].text, ui::exceptionMessageText(XAIOErrorText(
                                           platform::systemError(ENOSPC), false,
                                           platform::absolutePath(inputs.file("music.XA")))));
    EXPECT_EQ(person.messages[0].icon, ui::MessageIcon::Error);
    // The box came first, then the close.
    EXPECT_THAT(view.closeRequests, ElementsAre(1u));
    // The log's last line says what became of the file.
    EXPECT_EQ(view.log.back(), "XA: No file was made at \"" +
                                   platform::absolutePath(inputs.file("music.XA")) + "\".");
    EXPECT_THAT(entriesOf(staging.path()), IsEmpty());
    EXPECT_TRUE(view.isEnabled(FormControl::Button3));

    watchTheRun(true);
    convert();
    EXPECT_EQ(person.messages.size(), 1u);
    EXPECT_EQ(view.log.back(), "XA: Convertion done!");
    EXPECT_THAT(program.otherFiles(), IsEmpty());
    EXPECT_THAT(entriesOf(staging.path()), IsEmpty());
}

// A file the decoder cannot read is named in the log as the user picked it,
// never as its staged copy.
TEST_F(FormControllerTest, AnUnreadableInputIsLoggedUnderTheUsersPath) {
    writeWave(inputs.file("good.wav"));
    writeFileBytes(inputs.file("broken.ogg"), {'n', 'o', 't', ' ', 'o', 'g', 'g'});
    const struct {
        const char* audio1;
        const char* audio2;
    } rows[] = {{"broken.ogg", ""}, {"good.wav", "broken.ogg"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.audio1);
        watchTheRun(true);
        fillForm(inputs.file(row.audio1), *row.audio2 ? inputs.file(row.audio2) : "",
                 inputs.file("out.XA"));
        convert();
        EXPECT_EQ(view.log.back(), "Error: Could not read \"" + inputs.file("broken.ogg") + "\".");
        EXPECT_THAT(person.messages, IsEmpty());
        EXPECT_THAT(entriesOf(staging.path()), IsEmpty());
    }
}

// Dropped files: each target takes what its picker would, with the picker's
// line; anything else changes nothing and the log says why.
TEST_F(FormControllerTest, DroppedFilesAreTakenAsIfPickedOrIgnoredWithAReason) {
    for (const char* name :
         {"a.wav", "b.MP3", "c.ogg", "d.flac", "e.AIF", "music.XA", "notes.txt"}) {
        writeFileBytes(inputs.file(name), {1});
    }
    std::filesystem::create_directory(fsPath(inputs.file("folder.wav")));
    using ui::DropTarget;
    const std::string audioKinds =
        "not an audio file (.mp3, .wav, .ogg, .oga, .opus, .flac, .aiff, .aif, .aifc, .pcm).";
    const struct {
        const char* name;
        DropTarget target;
        std::vector<std::string> dropped;
        std::string edit1, edit2, edit3; // the names the fields hold afterwards
        std::vector<std::string> log;    // with the folder's path as "@"
    } rows[] = {
        {"audio on Audio 1",
         DropTarget::Audio1,
         {"a.wav"},
         "a.wav",
         "",
         "",
         {"Track #0: Using a.wav"}},
        {"audio on Audio 2",
         DropTarget::Audio2,
         {"b.MP3"},
         "",
         "b.MP3",
         "",
         {"Track #1: Using b.MP3"}},
        {"XA on the XA file",
         DropTarget::XA,
         {"music.XA"},
         "",
         "",
         "music.XA",
         {"XA: Output set to @music.XA"}},
        {"two audio elsewhere",
         DropTarget::Elsewhere,
         {"c.ogg", "a.wav"},
         "c.ogg",
         "a.wav",
         "",
         {"Track #0: Using c.ogg", "Track #1: Using a.wav"}},
        {"FLAC and AIFF elsewhere, as the command line takes them",
         DropTarget::Elsewhere,
         {"d.flac", "e.AIF"},
         "d.flac",
         "e.AIF",
         "",
         {"Track #0: Using d.flac", "Track #1: Using e.AIF"}},
        {"FLAC on Audio 2",
         DropTarget::Audio2,
         {"d.flac"},
         "",
         "d.flac",
         "",
         {"Track #1: Using d.flac"}},
        {"one audio elsewhere",
         DropTarget::Elsewhere,
         {"c.ogg"},
         "c.ogg",
         "",
         "",
         {"Track #0: Using c.ogg"}},
        {"XA elsewhere",
         DropTarget::Elsewhere,
         {"music.XA"},
         "",
         "",
         "music.XA",
         {"XA: Output set to @music.XA"}},
        {"XA on Audio 1",
         DropTarget::Audio1,
         {"music.XA"},
         "",
         "",
         "",
         {"Drop: Ignored \"music.XA\": " + audioKinds}},
        {"audio on the XA file",
         DropTarget::XA,
         {"a.wav"},
         "",
         "",
         "",
         {"Drop: Ignored \"a.wav\": not an XA file (.XA)."}},
        {"a folder on Audio 2",
         DropTarget::Audio2,
         {"folder.wav"},
         "",
         "",
         "",
         {"Drop: Ignored \"folder.wav\": not a file."}},
        {"two files on Audio 1",
         DropTarget::Audio1,
         {"a.wav", "c.ogg"},
         "",
         "",
         "",
         {"Drop: Ignored 2 files: a path button or field takes one file."}},
        {"three audio elsewhere",
         DropTarget::Elsewhere,
         {"a.wav", "b.MP3", "c.ogg"},
         "",
         "",
         "",
         {"Drop: Ignored 3 files: the window takes one or two audio files."}},
        {"audio and text elsewhere: the audio is taken",
         DropTarget::Elsewhere,
         {"a.wav", "notes.txt"},
         "a.wav",
         "",
         "",
         {"Drop: Ignored \"notes.txt\": " + audioKinds, "Track #0: Using a.wav"}},
        {"audio, an XA file and text elsewhere",
         DropTarget::Elsewhere,
         {"b.MP3", "notes.txt", "music.XA", "c.ogg"},
         "b.MP3",
         "c.ogg",
         "music.XA",
         {"Drop: Ignored \"notes.txt\": " + audioKinds, "Track #0: Using b.MP3",
          "Track #1: Using c.ogg", "XA: Output set to @music.XA"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        view.texts.clear();
        view.log.clear();
        std::vector<std::string> dropped;
        for (const std::string& name : row.dropped) {
            dropped.push_back(inputs.file(name));
        }
        form->FilesDropped(row.target, dropped);

        const auto full = [this](const std::string& name) {
            return name.empty() ? name : inputs.file(name);
        };
        EXPECT_EQ(view.text(FormControl::Edit1), full(row.edit1));
        EXPECT_EQ(view.text(FormControl::Edit2), full(row.edit2));
        EXPECT_EQ(view.text(FormControl::Edit3), full(row.edit3));
        std::vector<std::string> log = row.log;
        for (std::string& line : log) {
            if (const std::size_t at = line.find('@'); at != std::string::npos) {
                line.replace(at, 1, inputs.path());
            }
        }
        EXPECT_EQ(view.log, log);
        // The dialogs open next where the drop left them, as after a pick.
        if (!row.edit2.empty()) {
            EXPECT_EQ(form->OpenDialog1.fileName, full(row.edit2));
        } else if (!row.edit1.empty()) {
            EXPECT_EQ(form->OpenDialog1.fileName, full(row.edit1));
        }
        if (!row.edit3.empty()) {
            EXPECT_EQ(form->SaveDialog1.fileName, full(row.edit3));
        }
    }
    EXPECT_THAT(person.messages, IsEmpty());
    EXPECT_THAT(person.openedDialogs, IsEmpty());
}

// A drop during a run is refused as a click is, and the run converts what
// the form held at the click.
TEST_F(FormControllerTest, DropsDuringARunAreRefused) {
    writeWave(inputs.file("one.wav"));
    writeWave(inputs.file("two.wav"));
    const auto gate = std::make_shared<Gate>();
    form->setConversionRun(heldRun(gate, [this](const ConversionRequest& request) {
        runCalls.push_back(RunCall{request, {}, {}});
    }));
    fillForm(inputs.file("one.wav"), "", inputs.file("music.XA"));
    EXPECT_TRUE(form->acceptsDrops());
    form->Button3Click();
    ASSERT_TRUE(gate->waitUntilReached());
    EXPECT_FALSE(form->acceptsDrops());
    const std::vector<std::string> logBefore = view.log;
    for (const ui::DropTarget target : {ui::DropTarget::Audio1, ui::DropTarget::Audio2,
                                        ui::DropTarget::XA, ui::DropTarget::Elsewhere}) {
        form->FilesDropped(target, {inputs.file("two.wav")});
    }
    form->FilesDropped(ui::DropTarget::Elsewhere, {inputs.file("two.wav"), inputs.file("one.wav")});
    gate->release();
    ASSERT_TRUE(view.runPostedUntil([this] { return !form->isConverting(); }));

    EXPECT_EQ(view.log, logBefore);
    EXPECT_EQ(view.text(FormControl::Edit1), inputs.file("one.wav"));
    EXPECT_EQ(view.text(FormControl::Edit2), "");
    EXPECT_EQ(view.text(FormControl::Edit3), inputs.file("music.XA"));
    ASSERT_EQ(runCalls.size(), 1u);
    EXPECT_EQ(runCalls[0].Track1Path, "");
    EXPECT_TRUE(form->acceptsDrops());
}

// Two tracks the window's rules refuse (mono, another rate), converted
// compressed with "Keep pitch": the same file as the engine's run with its
// adaptation and resampling, which keeps the pitch; without the box, the
// refusal names the track and the box.
TEST_F(FormControllerTest, KeepPitchAdaptsAndResamplesTheTracks) {
    writeWave(inputs.file("stereo.wav"), SampleRate);
    writeAudioFile(inputs.file("mono.wav"), AudioFileType::Wav16, 1, 22050, 22050,
                   chordSignal(22050));
    writeAudioFile(inputs.file("other rate.wav"), AudioFileType::Wav16, 2, 48000, 48000,
                   chordSignal(48000));
    watchTheRun(true);
    view.checked.insert(FormControl::CheckBox1);

    const struct {
        const char* audio2;
        std::vector<std::string> lines; // the run's last lines without the box
    } rows[] = {
        {"mono.wav",
         {"Error: All tracks are required to have 16-bit samples and 2 channels.",
          "Error: Track #1 (\"" + inputs.file("mono.wav") +
              "\") has 1 channel(s) and 16-bit samples; check \"Keep pitch\" to convert it "
              "anyway."}},
        {"other rate.wav",
         {"Error: All tracks are required to have the same sample rate.",
          "Error: Track #1 (\"" + inputs.file("other rate.wav") +
              "\") is at 48000 Hz, track #0 at 44100 Hz; check \"Keep pitch\" to convert it "
              "anyway."}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.audio2);
        const std::string audio2 = inputs.file(row.audio2);
        fillForm(inputs.file("stereo.wav"), audio2, inputs.file("refused.XA"));
        view.checked.erase(FormControl::CheckBox2);
        view.log.clear();
        convert();
        ASSERT_GE(view.log.size(), 2u);
        EXPECT_EQ(std::vector<std::string>(view.log.end() - 2, view.log.end()), row.lines);
        EXPECT_FALSE(std::filesystem::exists(fsPath(inputs.file("refused.XA"))));

        fillForm(inputs.file("stereo.wav"), audio2, inputs.file("kept.XA"));
        view.checked.insert(FormControl::CheckBox2);
        view.log.clear();
        convert();
        ASSERT_FALSE(view.log.empty());
        EXPECT_EQ(view.log.back(), "XA: Convertion done!");
        EXPECT_TRUE(form->KeepPitch);
        const RunCall& call = runCalls.back();
        EXPECT_TRUE(call.Options.AdaptTracks);
        EXPECT_TRUE(call.Options.ResampleToFittedRate);
        EXPECT_TRUE(call.Options.FixAdvice.empty());
        for (const std::string& line : view.log) {
            EXPECT_THAT(line, Not(HasSubstr("Warning: Adjusting"))) << line;
        }
        EXPECT_THAT(view.log,
                    Contains(HasSubstr(
                        "Track #0: Resampling from 44100 Hz to " +
                        std::to_string(readXAHeader(inputs.file("kept.XA")).SampleRate) + " Hz")));

        // The command line's `convert --adapt --resample` writes the same bytes.
        ConversionRequest direct{
            inputs.file("direct.XA"), inputs.file("stereo.wav"), audio2, true, gmDriv3r, {}};
        direct.Options.AdaptTracks = true;
        direct.Options.ResampleToFittedRate = true;
        EXPECT_EQ(runOnDisk(direct), ConversionOutcome::Written);
        EXPECT_EQ(readFileBytes(inputs.file("kept.XA")), readFileBytes(inputs.file("direct.XA")));
        for (const char* name : {"kept.XA", "kept.XA.bak", "direct.XA"}) {
            std::filesystem::remove(fsPath(inputs.file(name)));
        }
    }

    // Uncompressed, the box only adapts: the rate is not moved.
    fillForm(inputs.file("mono.wav"), "", inputs.file("plain.XA"));
    view.checked.erase(FormControl::CheckBox1);
    convert();
    EXPECT_TRUE(runCalls.back().Options.AdaptTracks);
    EXPECT_FALSE(runCalls.back().Options.ResampleToFittedRate);
    EXPECT_EQ(readXAHeader(inputs.file("plain.XA")).SampleRate, 22050);
}

// Without the box, the warning of a moved rate keeps its text and gains a
// line that points to the box.
TEST_F(FormControllerTest, TheRelabellingWarningPointsToKeepPitch) {
    writeWave(inputs.file("song.wav"));
    watchTheRun(true);
    fillForm(inputs.file("song.wav"), "", inputs.file("music.XA"));
    view.checked.insert(FormControl::CheckBox1);
    convert();
    const auto warning =
        std::find_if(view.log.begin(), view.log.end(), [](const std::string& line) {
            return line.rfind("Warning: Adjusting sample rate to ", 0) == 0;
        });
    ASSERT_NE(warning, view.log.end());
    ASSERT_GE(std::distance(warning, view.log.end()), 3);
    EXPECT_EQ(*(warning + 1), " Use a multiple of 4082 Hz to avoid this.");
    EXPECT_EQ(*(warning + 2), " Or check \"Keep pitch\" to keep the pitch and tempo.");
}

// The caption follows the run from the command line's progress reports and
// comes back to the form's own at the end.
TEST_F(FormControllerTest, ProgressReachesTheCaption) {
    writeWave(inputs.file("one.wav"), SampleRate * 4);
    writeWave(inputs.file("two.wav"), SampleRate * 4);
    watchTheRun(true);
    fillForm(inputs.file("one.wav"), inputs.file("two.wav"), inputs.file("music.XA"));
    view.checked.insert(FormControl::CheckBox1);
    convert();

    EXPECT_EQ(ui::progressCaption(42), "Veltrane GUI - v1.0 \xE2\x80\x94 42 %");
    EXPECT_EQ(ui::progressCaption(std::nullopt), Caption);
    ASSERT_GE(view.progressShown.size(), 3u);
    EXPECT_EQ(view.progressShown.back(), std::nullopt);
    const std::vector<std::optional<int>> during(view.progressShown.begin(),
                                                 view.progressShown.end() - 1);
    EXPECT_TRUE(std::is_sorted(during.begin(), during.end()));
    EXPECT_EQ(during.front(), 0);
    EXPECT_EQ(during.back(), 100);
    EXPECT_EQ(view.log.back(), "XA: Convertion done!");
}

// Esc and the close box ask first; Yes ends the run at its next piece of
// work, the previous XA file stays as it was, no scratch file is left, and
// the log says so in one line.
TEST_F(FormControllerTest, StopOnEscOrCloseKeepsThePreviousFile) {
    writeWave(inputs.file("one.wav"), SampleRate * 3);
    const Bytes previous{'o', 'l', 'd'};
    writeFileBytes(inputs.file("music.XA"), previous);
    fillForm(inputs.file("one.wav"), "", inputs.file("music.XA"));
    view.checked.insert(FormControl::CheckBox1);

    for (const bool byClose : {false, true}) {
        SCOPED_TRACE(byClose ? "close box" : "Esc");
        const auto gate = std::make_shared<Gate>();
        form->setConversionRun(heldRun(gate));
        view.log.clear();
        person.questions.clear();
        form->Button3Click();
        ASSERT_TRUE(gate->waitUntilReached());

        person.answerYes = false;
        if (byClose) {
            EXPECT_FALSE(form->FormCloseQuery());
        } else {
            form->StopConversion();
        }
        person.answerYes = true;
        if (byClose) {
            EXPECT_FALSE(form->FormCloseQuery());
        } else {
            form->StopConversion();
        }
        EXPECT_THAT(person.questions, ElementsAre(ui::StopQuestion, ui::StopQuestion));
        gate->release();
        ASSERT_TRUE(view.runPostedUntil([this] { return !form->isConverting(); }));

        EXPECT_EQ(readFileBytes(inputs.file("music.XA")), previous);
        EXPECT_THAT(entriesOf(inputs.path()), ElementsAre("music.XA", "one.wav"));
        EXPECT_THAT(entriesOf(staging.path()), IsEmpty());
        ASSERT_FALSE(view.log.empty());
        EXPECT_EQ(view.log.back(), ui::StoppedLine);
        EXPECT_EQ(std::count(view.log.begin(), view.log.end(), ui::StoppedLine), 1);
        EXPECT_EQ(view.progressShown.back(), std::nullopt);
        EXPECT_TRUE(view.isEnabled(FormControl::Button3));
        EXPECT_EQ(view.closeRequests.size(), byClose ? 1u : 0u);
    }
}

// A run that ends while the question is open: the close goes ahead at once.
TEST_F(FormControllerTest, ARunThatEndsDuringTheQuestionLetsTheWindowClose) {
    writeWave(inputs.file("one.wav"));
    const auto gate = std::make_shared<Gate>();
    form->setConversionRun(heldRun(gate));
    fillForm(inputs.file("one.wav"), "", inputs.file("music.XA"));
    form->Button3Click();
    ASSERT_TRUE(gate->waitUntilReached());
    person.whileAsking = [this, gate] {
        gate->release();
        view.runPostedUntil([this] { return !form->isConverting(); });
    };
    EXPECT_TRUE(form->FormCloseQuery());
    EXPECT_EQ(view.log.back(), "XA: Convertion done!");
    EXPECT_THAT(view.closeRequests, IsEmpty());
}

// The game and both boxes come back at the next start from the store that
// the window gives; the first start looks as before.
// A file that replaces a game's own: picking or dropping an existing XA file
// sets the game and "Compress Audio" as it has them; a run that changes its
// kind anyway is warned before it starts, and the original kept as NAME.bak
// comes back from the XA field's context menu.
TEST_F(FormControllerTest, AnExistingXAFileSetsTheFormAndAnotherKindIsWarned) {
    writeWave(inputs.file("song.wav"));
    const std::string xa = inputs.file("city.xa");
    directRunLog(xa, inputs.file("song.wav"), inputs.file("song.wav"), true, gmDriverParallelLines);
    view.select(FormControl::RadioButton1);

    person.chooseFile(xa);
    form->Button4Click();
    EXPECT_TRUE(view.isChecked(FormControl::RadioButton2));
    EXPECT_TRUE(view.isChecked(FormControl::CheckBox1));
    EXPECT_THAT(view.log, ElementsAre("XA: Output set to " + xa,
                                      "XA: The file exists and is a compressed Driver Parallel "
                                      "Lines file with 2 tracks: the game and \"Compress "
                                      "Audio\" are set to match it."));

    // A new file leaves the form as it is.
    view.log.clear();
    person.chooseFile(inputs.file("new.xa"));
    form->Button4Click();
    EXPECT_THAT(view.log, ElementsAre("XA: Output set to " + inputs.file("new.xa")));

    // The person keeps another kind: one warning line before the run's own.
    form->FilesDropped(ui::DropTarget::XA, {xa});
    view.select(FormControl::RadioButton1);
    view.checked.erase(FormControl::CheckBox1);
    fillForm(inputs.file("song.wav"), "", xa, std::nullopt);
    watchTheRun(true);
    view.log.clear();
    convert();
    ASSERT_FALSE(view.log.empty());
    EXPECT_EQ(view.log.front(), "Warning: \"" + xa +
                                    "\" is a compressed Driver Parallel Lines file with 2 "
                                    "tracks; this conversion writes a PCM Driv3r file with 1 "
                                    "track.");
    EXPECT_THAT(view.log, Contains("XA: Convertion done!"));
    EXPECT_EQ(readXAHeader(xa).Magic, XAMagicDriv3r);
}

TEST_F(FormControllerTest, RestoreOriginalPutsTheBackupBackWhenThereIsAValidOne) {
    writeWave(inputs.file("song.wav"));
    const std::string xa = inputs.file("music.xa");
    fillForm(inputs.file("song.wav"), "", xa);
    EXPECT_FALSE(form->canRestoreOriginal()); // no file, no backup

    directRunLog(xa, inputs.file("song.wav"), "", false, gmDriverParallelLines);
    const Bytes original = readFileBytes(xa);
    watchTheRun(true);
    convert(); // Driv3r now, the original kept as music.xa.bak
    ASSERT_TRUE(std::filesystem::exists(fsPath(xa + ".bak")));
    ASSERT_TRUE(form->canRestoreOriginal());

    view.log.clear();
    form->RestoreOriginal();
    EXPECT_EQ(readFileBytes(xa), original);
    EXPECT_FALSE(std::filesystem::exists(fsPath(xa + ".bak")));
    EXPECT_THAT(view.log,
                ElementsAre("XA: Restored the original of \"" + xa + "\" from its backup.",
                            "XA: The file exists and is a PCM Driver Parallel Lines "
                            "file with 1 track: the game and \"Compress Audio\" are "
                            "set to match it."));
    EXPECT_FALSE(form->canRestoreOriginal());

    // A backup that is no XA file is never put back.
    writeFileBytes(xa + ".bak", Bytes{'n', 'o', 't', ' ', 'X', 'A'});
    EXPECT_FALSE(form->canRestoreOriginal());
    form->RestoreOriginal();
    EXPECT_EQ(readFileBytes(xa), original);
}

TEST_F(FormControllerTest, ChoicesAreRememberedBetweenStarts) {
    struct MemoryStore : ui::ChoiceStore {
        std::optional<ui::RememberedChoices> saved;
        ui::RememberedChoices load() override { return saved.value_or(ui::RememberedChoices{}); }
        void save(const ui::RememberedChoices& choices) override { saved = choices; }
    } store;

    const auto start = [&](ScriptedView& startView) {
        auto started =
            std::make_unique<ui::FormController>(startView, person, program.path(), staging.path());
        started->rememberChoicesIn(store);
        started->FormCreate();
        return started;
    };
    ScriptedView first;
    auto firstForm = start(first);
    EXPECT_THAT(first.checked, IsEmpty());
    first.select(FormControl::RadioButton2);
    first.checked.insert(FormControl::CheckBox2);
    firstForm->FormClose();
    firstForm.reset();

    ScriptedView second;
    auto secondForm = start(second);
    EXPECT_EQ(second.checked,
              (std::set<FormControl>{FormControl::RadioButton2, FormControl::CheckBox2}));
    second.select(FormControl::RadioButton1);
    second.checked.erase(FormControl::CheckBox2);
    second.checked.insert(FormControl::CheckBox1);
    secondForm->FormClose();
    ASSERT_TRUE(store.saved);
    EXPECT_EQ(store.saved->Game, gmDriv3r);
    EXPECT_TRUE(store.saved->CompressAudio);
    EXPECT_FALSE(store.saved->KeepPitch);
}

TEST(FormControllerErrors, ExceptionTextGetsOnePeriod) {
    EXPECT_EQ(ui::exceptionMessageText("Disk full"), "Disk full.");
    EXPECT_EQ(ui::exceptionMessageText("Closing \"a.xa\" failed: Permission denied"),
              "Closing \"a.xa\" failed: Permission denied.");
    EXPECT_EQ(ui::exceptionMessageText("Already said."), "Already said.");
}

} // namespace
} // namespace veltrane::test
