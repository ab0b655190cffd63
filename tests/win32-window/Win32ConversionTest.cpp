// The Win32 window driven through whole conversions with the real modules:
// its controls clicked by their identifiers, files dropped on it as Explorer
// drops them, the dialogs and boxes answered by a script, the log, the XA
// file and the staging folders checked.
#include "tests/support/RunFixtures.h"
#include "tests/win32-window/WindowDriver.h"

#include "tests/support/ReferenceConversion.h"

#include "engine/ConversionRun.h"
#include "platform/PrivateFolder.h"
#include "ui/controller/FormController.h"

#include <shlobj.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

namespace veltrane::test {
namespace {

using namespace win32;
using ::testing::ElementsAre;

// The controls that stay disabled while a conversion runs.
constexpr int RequestControls[] = {IdButton1,      IdButton2,      IdButton4,   IdButton3,
                                   IdRadioButton1, IdRadioButton2, IdCheckBox1, IdCheckBox2};

// The staging folders in the user's temporary folder.
std::vector<std::string> stagingFolders() {
    std::vector<std::string> names;
    for (const auto& entry :
         std::filesystem::directory_iterator(fsPath(platform::userTempFolder()))) {
        const std::string name = utf8Path(entry.path().filename());
        if (name.rfind(ui::StagingFolderPrefix, 0) == 0) {
            names.push_back(name);
        }
    }
    return names;
}

// The middle of a control, in the form's client coordinates.
POINT middleOf(HWND form, int id) {
    RECT rect{};
    GetWindowRect(GetDlgItem(form, id), &rect);
    MapWindowPoints(HWND_DESKTOP, form, reinterpret_cast<POINT*>(&rect), 2);
    return POINT{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

// Drops files on the form as Explorer does: WM_DROPFILES with a DROPFILES
// block of wide paths in global memory, which the window frees.
void dropFiles(HWND form, POINT at, const std::vector<std::string>& paths) {
    std::wstring list;
    for (const std::string& path : paths) {
        list += toWide(path);
        list += L'\0';
    }
    list += L'\0';
    const std::size_t listBytes = list.size() * sizeof(wchar_t);
    const HGLOBAL memory =
        GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + listBytes);
    auto* block = static_cast<DROPFILES*>(GlobalLock(memory));
    block->pFiles = sizeof(DROPFILES);
    block->pt = at;
    block->fNC = FALSE;
    block->fWide = TRUE;
    std::memcpy(reinterpret_cast<char*>(block) + sizeof(DROPFILES), list.data(), listBytes);
    GlobalUnlock(memory);
    SendMessageW(form, WM_DROPFILES, reinterpret_cast<WPARAM>(memory), 0);
    pumpMessages();
}

class Win32Conversion : public ::testing::Test {
protected:
    Win32Conversion() {
        writeReferenceTrack(songs.file("day.wav"), 0);
        writeReferenceTrack(songs.file("night.wav"), 1);
        open.person.chooseFile(songs.file("day.wav"));
        open.person.chooseFile(songs.file("night.wav"));
        open.person.chooseFile(xaPath, 0);
    }

    // Both tracks, the XA file, Driver Parallel Lines and compression, as a
    // person clicks them.
    void fillTheForm() {
        open.click(IdButton1);
        open.click(IdButton2);
        open.click(IdButton4);
        open.click(IdRadioButton2);
        open.click(IdCheckBox1);
    }

    std::vector<std::string> pickerLog() const {
        return {"Track #0: Using day.wav", "Track #1: Using night.wav",
                "XA: Output set to " + xaPath};
    }

    ProgramFolder folder;
    TempFolder songs;
    const std::string xaPath = songs.file("city.XA");
    OpenWindow open{folder};
};

TEST_F(Win32Conversion, TwoTracksMakeTheReferenceFileWithTheControlsLockedMeanwhile) {
    // The real run, held at its start while the person clicks, so that the
    // clicks surely fall into the run however fast the machine is.
    auto gate = std::make_shared<Gate>();
    open.window().controller().setConversionRun(heldRun(gate));
    fillTheForm();
    open.click(IdButton3);
    ASSERT_TRUE(pumpUntil([&gate] { return gate->reached(); }));

    // From the click on, nothing the person clicks changes the run or starts another.
    ASSERT_TRUE(open.window().controller().isConverting());
    for (const int id : RequestControls) {
        EXPECT_FALSE(open.enabled(id)) << id;
    }
    open.click(IdRadioButton1);
    open.click(IdButton3);
    EXPECT_EQ(SendMessageW(open.control(IdRadioButton2), BM_GETCHECK, 0, 0), BST_CHECKED);
    gate->release();

    ASSERT_TRUE(open.waitForRun());
    for (const int id : RequestControls) {
        EXPECT_TRUE(open.enabled(id)) << id;
    }
    std::vector<std::string> expectedLog = pickerLog();
    for (const std::string& line : ReferenceRunLog) {
        expectedLog.push_back(line);
        // The window points to "Keep pitch" below the relabelling warning.
        if (line == " Use a multiple of 4082 Hz to avoid this.") {
            expectedLog.push_back(" Or check \"Keep pitch\" to keep the pitch and tempo.");
        }
    }
    EXPECT_EQ(open.log(), expectedLog);
    EXPECT_TRUE(open.person.messages.empty());
    const std::vector<std::uint8_t> bytes = readFileBytes(xaPath);
    EXPECT_EQ(bytes.size(), ReferenceXASize);
    EXPECT_EQ(fingerprintOf(bytes), ReferenceXAFingerprint);
    // The staged copies are gone again.
    EXPECT_TRUE(folder.otherFiles().empty());
}

TEST_F(Win32Conversion, RefusalIsAWarningBoxTitledWithTheCaption) {
    open.click(IdButton1);
    open.click(IdButton2);
    open.click(IdButton4);
    open.click(IdButton3); // no game selected
    ASSERT_TRUE(open.waitForRun());
    ASSERT_EQ(open.person.messages.size(), 1u);
    EXPECT_EQ(open.person.messages[0].title, "Veltrane GUI - v1.0");
    EXPECT_EQ(open.person.messages[0].text, "Select a game first.");
    EXPECT_EQ(open.person.messages[0].icon, ui::MessageIcon::Warning);
    EXPECT_EQ(open.log(), pickerLog());
}

// The close box during a run asks first: No keeps the run and the window,
// Yes stops the run at its next piece of work and closes the window after
// it; the previous XA file stays as it was and no scratch file is left.
TEST_F(Win32Conversion, ClosingDuringARunAsksThenStopsItAndCloses) {
    writeFileBytes(xaPath, {'o', 'l', 'd'});
    auto gate = std::make_shared<Gate>();
    open.window().controller().setConversionRun(heldRun(gate));
    fillTheForm();
    open.click(IdButton3);
    ASSERT_TRUE(pumpUntil([&gate] { return gate->reached(); }));
    EXPECT_EQ(stagingFolders().size(), 1u);

    const HWND form = open.form();
    open.person.answerYes = false;
    SendMessageW(form, WM_CLOSE, 0, 0);
    pumpMessages();
    ASSERT_TRUE(IsWindow(form));
    EXPECT_NE(open.log().back(), ui::WaitingForRunLine);
    open.person.answerYes = true;
    SendMessageW(form, WM_CLOSE, 0, 0);
    pumpMessages();
    ASSERT_TRUE(IsWindow(form));
    EXPECT_EQ(open.log().back(), ui::WaitingForRunLine);
    EXPECT_THAT(open.person.questions, ElementsAre(ui::StopQuestion, ui::StopQuestion));

    gate->release();
    ASSERT_TRUE(pumpUntil([form] { return !IsWindow(form); }));
    EXPECT_EQ(readFileBytes(xaPath), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
    std::vector<std::string> songFiles;
    for (const auto& entry : std::filesystem::directory_iterator(fsPath(songs.path()))) {
        songFiles.push_back(utf8Path(entry.path().filename()));
    }
    std::sort(songFiles.begin(), songFiles.end());
    EXPECT_THAT(songFiles, ElementsAre("city.XA", "day.wav", "night.wav"));
    EXPECT_TRUE(folder.otherFiles().empty());
    EXPECT_TRUE(stagingFolders().empty());
}

// The caption and the taskbar button show the run's progress; Esc, as the
// dialog manager hands it over, asks and then stops the run.
TEST_F(Win32Conversion, ProgressInTheCaptionAndEscStopsTheRun) {
    auto gate = std::make_shared<Gate>();
    open.window().controller().setConversionRun([gate](const ConversionRequest& request) {
        ConversionRequest held = request;
        bool reached = false;
        held.Options.Progress = [&reached, &gate, progress = request.Options.Progress](
                                    ConversionStage stage, int trackIndex, double fraction) {
            progress(stage, trackIndex, fraction);
            if (stage == ConversionStage::Compressing && !reached) {
                reached = true;
                gate->arriveAndWait();
            }
        };
        runOnDisk(held);
    });
    fillTheForm();
    open.click(IdButton3);
    ASSERT_TRUE(pumpUntil([&gate] { return gate->reached(); }));
    // Decoding is the first half of a compressed run.
    ASSERT_TRUE(
        pumpUntil([this] { return toUtf8(windowText(open.form())) == ui::progressCaption(50); }));

    MSG escape{open.control(IdMemo1), WM_KEYDOWN, VK_ESCAPE, 0, 0, {0, 0}};
    EXPECT_TRUE(IsDialogMessageW(open.form(), &escape));
    pumpMessages();
    EXPECT_THAT(open.person.questions, ElementsAre(ui::StopQuestion));
    gate->release();
    ASSERT_TRUE(open.waitForRun());

    EXPECT_EQ(toUtf8(windowText(open.form())), "Veltrane GUI - v1.0");
    EXPECT_EQ(open.log().back(), ui::StoppedLine);
    EXPECT_FALSE(std::filesystem::exists(fsPath(xaPath)));
    EXPECT_TRUE(stagingFolders().empty());
    EXPECT_TRUE(IsWindow(open.form()));
}

// The session ends during a run: the window waits for it before Windows
// ends the program, so the file is whole and the staging folder gone.
TEST_F(Win32Conversion, EndOfSessionWaitsForTheRunAndRemovesItsStagingFolder) {
    auto gate = std::make_shared<Gate>();
    open.window().controller().setConversionRun(heldRun(gate));
    fillTheForm();
    open.click(IdButton3);
    ASSERT_TRUE(pumpUntil([&gate] { return gate->reached(); }));
    ASSERT_EQ(stagingFolders().size(), 1u);

    EXPECT_EQ(SendMessageW(open.form(), WM_QUERYENDSESSION, 0, ENDSESSION_CLOSEAPP), TRUE);
    std::thread releaser([gate] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        gate->release();
    });
    SendMessageW(open.form(), WM_ENDSESSION, TRUE, ENDSESSION_CLOSEAPP);
    releaser.join();

    EXPECT_FALSE(open.window().controller().isConverting());
    EXPECT_EQ(fingerprintOf(readFileBytes(xaPath)), ReferenceXAFingerprint);
    EXPECT_TRUE(stagingFolders().empty());
}

// Files dropped on each path's button or field, or two on the log, fill the
// form as the pickers do; during a run a drop changes nothing.
TEST_F(Win32Conversion, DroppedFilesFillTheFormExceptDuringARun) {
    writeFileBytes(xaPath, {1});
    writeFileBytes(songs.file("dawn.flac"), {1});
    const struct {
        int onto;
        std::vector<std::string> files;
        int edit;
        std::string logLine;
    } rows[] = {
        {IdButton1, {"day.wav"}, IdEdit1, "Track #0: Using day.wav"},
        {IdEdit1, {"night.wav"}, IdEdit1, "Track #0: Using night.wav"},
        {IdButton2, {"day.wav"}, IdEdit2, "Track #1: Using day.wav"},
        {IdEdit2, {"night.wav"}, IdEdit2, "Track #1: Using night.wav"},
        {IdButton2, {"dawn.flac"}, IdEdit2, "Track #1: Using dawn.flac"},
        {IdButton4, {"city.XA"}, IdEdit3, "XA: Output set to " + xaPath},
        {IdEdit3, {"city.XA"}, IdEdit3, "XA: Output set to " + xaPath},
        {IdMemo1, {"night.wav", "day.wav"}, IdEdit2, "Track #1: Using day.wav"},
        {IdButton1,
         {"city.XA"},
         0,
         "Drop: Ignored \"city.XA\": not an audio file (.mp3, .wav, .ogg, .oga, .opus, .flac, "
         ".aiff, .aif, .aifc, .pcm)."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.logLine);
        std::vector<std::string> paths;
        for (const std::string& name : row.files) {
            paths.push_back(songs.file(name));
        }
        dropFiles(open.form(), middleOf(open.form(), row.onto), paths);
        EXPECT_EQ(open.log().back(), row.logLine);
        if (row.edit != 0) {
            EXPECT_EQ(open.text(row.edit), paths.back());
        }
    }
    EXPECT_EQ(open.text(IdEdit1), songs.file("night.wav"));

    auto gate = std::make_shared<Gate>();
    open.window().controller().setConversionRun(heldRun(gate, nullptr));
    open.click(IdRadioButton1);
    open.click(IdButton3);
    ASSERT_TRUE(pumpUntil([&gate] { return gate->reached(); }));
    const std::vector<std::string> logBefore = open.log();
    dropFiles(open.form(), middleOf(open.form(), IdButton1), {songs.file("day.wav")});
    gate->release();
    ASSERT_TRUE(open.waitForRun());
    EXPECT_EQ(open.log(), logBefore);
    EXPECT_EQ(open.text(IdEdit1), songs.file("night.wav"));
    EXPECT_TRUE(open.person.messages.empty());
}

} // namespace
} // namespace veltrane::test
