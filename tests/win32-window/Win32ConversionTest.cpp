// The Win32 window driven through whole conversions with the real modules:
// its controls clicked by their identifiers, the dialogs and boxes answered
// by a script, the log and the XA file checked.
#include "Gate.h"
#include "WindowDriver.h"

#include "ReferenceConversion.h"

#include "ConversionRun.h"
#include "FormController.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

namespace veltrane::test {
namespace {

using namespace win32;
using ::testing::ElementsAre;

// The controls that stay disabled while a conversion runs.
constexpr int RequestControls[] = {IdButton1,      IdButton2,      IdButton4,  IdButton3,
                                   IdRadioButton1, IdRadioButton2, IdCheckBox1};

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
    fillTheForm();
    open.click(IdButton3);

    // From the click on, nothing the person clicks changes the run or starts another.
    ASSERT_TRUE(open.window().controller().isConverting());
    for (const int id : RequestControls) {
        EXPECT_FALSE(open.enabled(id)) << id;
    }
    open.click(IdRadioButton1);
    open.click(IdButton3);
    EXPECT_EQ(SendMessageW(open.control(IdRadioButton2), BM_GETCHECK, 0, 0), BST_CHECKED);

    ASSERT_TRUE(open.waitForRun());
    for (const int id : RequestControls) {
        EXPECT_TRUE(open.enabled(id)) << id;
    }
    std::vector<std::string> expectedLog = pickerLog();
    expectedLog.insert(expectedLog.end(), ReferenceRunLog.begin(), ReferenceRunLog.end());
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

TEST_F(Win32Conversion, ClosingDuringARunWaitsForItThenCloses) {
    // The real run, held at its start until the test lets it go.
    auto gate = std::make_shared<Gate>();
    open.window().controller().setConversionRun(
        [gate](const std::string& xa, const std::string& track0, const std::string& track1,
               bool compress, TGame game) {
            gate->arriveAndWait();
            ConvertToXA(xa, track0, track1, compress, game);
        });
    fillTheForm();
    open.click(IdButton3);
    ASSERT_TRUE(pumpUntil([&gate] { return gate->reached(); }));

    const HWND form = open.form();
    SendMessageW(form, WM_CLOSE, 0, 0);
    pumpMessages();
    ASSERT_TRUE(IsWindow(form));
    EXPECT_EQ(open.log().back(), ui::WaitingForRunLine);

    gate->release();
    ASSERT_TRUE(pumpUntil([form] { return !IsWindow(form); }));
    const std::vector<std::uint8_t> bytes = readFileBytes(xaPath);
    EXPECT_EQ(fingerprintOf(bytes), ReferenceXAFingerprint);
    EXPECT_TRUE(folder.otherFiles().empty());
}

} // namespace
} // namespace veltrane::test
