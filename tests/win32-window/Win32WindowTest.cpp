// The Win32 window under Wine: its frame, its controls as the form lays them
// out, the dialog font, the credit links, start-up with and without the
// modules, the pickers and clearing Audio 2; and the real program file with
// its resources and its window.
#include "tests/win32-window/WindowDriver.h"

#include "VeltraneVersion.h"
#include "engine/Audiere.h"
#include "engine/IMAHeader.h"
#include "engine/Log.h"
#include "format/XAHeader.h"
#include "ui/controller/FormController.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <filesystem>

namespace veltrane::test {
namespace {

using namespace win32;
using ::testing::ElementsAre;

// Checks the window in two ways. In one, a test opens the form inside its own process, sends
// messages to the controls and reads back text, styles, pixels and the log. In the other, the
// built program is started as a separate process, found by its window class and read through
// messages, or its file is opened for its resources. The script's answers have to be queued before
// the click that opens a dialog, because each dialog takes the next one. Places and sizes are
// written for 96 DPI and scaled to the window's own DPI before they are compared.
const std::wstring Caption = L"Veltrane GUI - v1.0";

// GetDpiForWindow is looked up at run time, so the test program does not import it and still
// starts where user32.dll lacks it. The fallback is the screen's DPI, which is the same for each
// window.
UINT dpiOf(HWND window) {
    using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
    // The detour through void* avoids the warning some compilers give for a direct cast between
    // unlike function pointer types.
    const auto getDpiForWindow = reinterpret_cast<GetDpiForWindowFunction>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (getDpiForWindow != nullptr) {
        return getDpiForWindow(window);
    }
    const HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return static_cast<UINT>(dpi);
}

// Window class names do not depend on case, and the system reports its own as "Button" or "Edit".
// Lowering the name lets the tables compare with plain equality.
std::wstring classOf(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    std::wstring lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
    return lower;
}

// A control's place in its parent's client area.
RECT placeOf(HWND control) {
    RECT rect{};
    GetWindowRect(control, &rect);
    // A RECT has the layout of two POINTs, so a count of 2 converts both corners in one call, from
    // the screen coordinates of GetWindowRect to the parent's.
    MapWindowPoints(HWND_DESKTOP, GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

LONG styleOf(HWND window) {
    return GetWindowLongW(window, GWL_STYLE);
}

class Win32Window : public ::testing::Test {
protected:
    // MulDiv rounds to the nearest integer: at 144 DPI a length of 518 becomes 777, and 315 gives
    // 472.5, which becomes 473.
    int scaled(int pixels) const {
        return MulDiv(pixels, static_cast<int>(dpiOf(open.form())), 96);
    }

    // The folder is declared before the window because members are built in order and destroyed in
    // reverse: the window finds its folder ready and is gone before the folder is.
    ProgramFolder folder;
    OpenWindow open{folder};
};

// The client area is measured for the size, since the frame's thickness depends on the system,
// while centring is measured on the whole frame.
TEST_F(Win32Window, FrameIsFixedCentredAndCaptioned) {
    const HWND form = open.form();
    EXPECT_EQ(windowText(form), Caption);
    // The taskbar shows the application's title, from the form's owner.
    const HWND application = GetWindow(form, GW_OWNER);
    ASSERT_NE(application, nullptr);
    EXPECT_EQ(windowText(application), L"Veltrane GUI");

    RECT client{};
    GetClientRect(form, &client);
    EXPECT_EQ(client.right - client.left, scaled(518));
    EXPECT_EQ(client.bottom - client.top, scaled(315));

    const LONG style = styleOf(form);
    EXPECT_TRUE(style & WS_SYSMENU);
    EXPECT_TRUE(style & WS_MINIMIZEBOX);
    // A missing maximize box and a missing sizing border together keep the person from changing
    // the form's size.
    EXPECT_FALSE(style & WS_MAXIMIZEBOX);
    EXPECT_FALSE(style & WS_THICKFRAME);

    RECT frame{};
    GetWindowRect(form, &frame);
    // The tolerance of 1 covers integer halving. A frame 525 wide on a 1920 screen starts at 697
    // and ends at 1222; the sum 1919 halves to 959, against a screen middle of 960.
    EXPECT_NEAR((frame.left + frame.right) / 2, GetSystemMetrics(SM_CXSCREEN) / 2, 1);
    EXPECT_NEAR((frame.top + frame.bottom) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 1);
}

// One row of the layout table. The bits in styleSet must be present together and those in
// styleClear must be absent; a zero mask demands nothing.
struct ExpectedControl {
    int id;
    const wchar_t* className;
    RECT place; // left, top, right, bottom at 96 DPI
    const wchar_t* caption;
    LONG styleSet;
    LONG styleClear;
};

TEST_F(Win32Window, ControlsHaveTheirClassPlaceCaptionAndStyle) {
    // The log must have neither scroll bar nor ES_AUTOHSCROLL. Without the latter a multiline edit
    // wraps long lines at its width instead of running past the edge.
    constexpr LONG Scroll = WS_HSCROLL | WS_VSCROLL;
    const ExpectedControl expected[] = {
        {IdButton1, L"button", {16, 16, 105, 41}, L"Audio 1 Path", BS_PUSHBUTTON, 0},
        {IdEdit1, L"edit", {128, 16, 505, 37}, L"", ES_READONLY, ES_MULTILINE},
        {IdButton2, L"button", {16, 48, 105, 73}, L"Audio 2 Path", BS_PUSHBUTTON, 0},
        {IdEdit2, L"edit", {128, 48, 505, 69}, L"", ES_READONLY, ES_MULTILINE},
        {IdButton4, L"button", {16, 80, 105, 105}, L"Saved XA Path", BS_PUSHBUTTON, 0},
        {IdEdit3, L"edit", {128, 80, 505, 101}, L"", ES_READONLY, ES_MULTILINE},
        {IdRadioButton1, L"button", {24, 120, 81, 137}, L"Driv3r", BS_AUTORADIOBUTTON, 0},
        {IdRadioButton2,
         L"button",
         {24, 152, 137, 169},
         L"Driver Parallel Lines",
         BS_AUTORADIOBUTTON,
         0},
        {IdCheckBox1, L"button", {168, 152, 265, 169}, L"Compress Audio", BS_AUTOCHECKBOX, 0},
        {IdCheckBox2, L"button", {272, 152, 353, 169}, L"Keep pitch", BS_AUTOCHECKBOX, 0},
        {IdButton3, L"button", {296, 128, 481, 153}, L"Convert to XA", BS_PUSHBUTTON, 0},
        {IdLabel1, L"static", {8, 176, 26, 189}, L"Log", 0, 0},
        {IdMemo1,
         L"edit",
         {8, 192, 505, 281},
         L"",
         ES_MULTILINE | ES_READONLY,
         Scroll | ES_AUTOHSCROLL},
        {IdLabel3, L"static", {8, 296, 128, 309}, L"Decoder: libsndfile", SS_NOTIFY, 0},
        {IdLabel2, L"static", {176, 296, 321, 309}, L"Window: Win32 API", SS_NOTIFY, 0},
        {IdLabel4, L"static", {360, 296, 509, 309}, L"Tag format: ID3v2 (id3.org)", SS_NOTIFY, 0},
    };
    for (const ExpectedControl& row : expected) {
        SCOPED_TRACE(row.id);
        const HWND control = open.control(row.id);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(classOf(control), row.className);
        const RECT place = placeOf(control);
        EXPECT_EQ(place.left, scaled(row.place.left));
        EXPECT_EQ(place.top, scaled(row.place.top));
        // The size is scaled as a length of its own, not taken from two edges rounded separately.
        // At 120 DPI the first button's width, 105 - 16 = 89, gives 111.25 and so 111.
        EXPECT_EQ(place.right - place.left, scaled(row.place.right - row.place.left));
        EXPECT_EQ(place.bottom - place.top, scaled(row.place.bottom - row.place.top));
        EXPECT_EQ(windowText(control), row.caption);
        EXPECT_EQ(styleOf(control) & row.styleSet, row.styleSet);
        EXPECT_EQ(styleOf(control) & row.styleClear, 0);
        EXPECT_TRUE(IsWindowEnabled(control));
    }
    // Neither game is chosen on a first start, so the person has to pick one before converting.
    for (const int radio : {IdRadioButton1, IdRadioButton2}) {
        EXPECT_EQ(SendMessageW(open.control(radio), BM_GETCHECK, 0, 0), BST_UNCHECKED);
    }
    EXPECT_EQ(SendMessageW(open.control(IdCheckBox1), BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_EQ(SendMessageW(open.control(IdCheckBox2), BM_GETCHECK, 0, 0), BST_UNCHECKED);
}

// Eleven steps from the first button lead back to it. Ending on the starting control proves that
// the cycle is closed and that no further tab stop hides between the listed ones.
TEST_F(Win32Window, TabOrderFollowsTheForm) {
    // The radio group is one tab stop, as in any dialog; the arrows move in it.
    std::vector<int> order;
    HWND control = open.control(IdButton1);
    for (int step = 0; step < 11; ++step) {
        control = GetNextDlgTabItem(open.form(), control, FALSE);
        order.push_back(GetDlgCtrlID(control));
    }
    EXPECT_THAT(order, ElementsAre(IdEdit1, IdButton2, IdEdit2, IdButton4, IdEdit3, IdRadioButton1,
                                   IdCheckBox1, IdCheckBox2, IdButton3, IdMemo1, IdButton1));
    // The second radio button is missing from the tab cycle, so this step shows that it can still
    // be reached from the first by moving within the group.
    EXPECT_EQ(GetDlgCtrlID(GetNextDlgGroupItem(open.form(), open.control(IdRadioButton1), FALSE)),
              IdRadioButton2);
}

// The log shows each new line, even after the person scrolled it back.
TEST_F(Win32Window, LogFollowsAfterAScroll) {
    const HWND memo = open.control(IdMemo1);
    // Forty lines are far more than fit: the log is 89 pixels high at 96 DPI and an 8 point font
    // is 11 pixels high there, so at most 8 lines show at once.
    for (int line = 0; line < 40; ++line) {
        LogLine("Track #0: line " + std::to_string(line));
    }
    const auto lastLineShown = [memo] {
        RECT client{};
        GetClientRect(memo, &client);
        // For an edit control the answer holds the character index in the low word and the line
        // index in the high word. The point lies 2 pixels inside the bottom left corner, since a
        // point outside the client area would not give a line.
        const LRESULT below =
            SendMessageW(memo, EM_CHARFROMPOS, 0, MAKELPARAM(client.left + 2, client.bottom - 2));
        return static_cast<int>(HIWORD(below));
    };
    const auto lastLine = [memo] {
        // EM_GETLINECOUNT counts from one, while the line from EM_CHARFROMPOS counts from zero.
        return static_cast<int>(SendMessageW(memo, EM_GETLINECOUNT, 0, 0)) - 1;
    };
    EXPECT_EQ(lastLineShown(), lastLine());
    // A negative count scrolls up, towards older lines.
    SendMessageW(memo, EM_LINESCROLL, 0, -10);
    pumpMessages();
    // Proves that the scroll really moved the view. Otherwise the last check could pass without
    // the log having followed anything.
    ASSERT_LT(lastLineShown(), lastLine());
    LogLine("XA: Convertion done!");
    pumpMessages();
    EXPECT_EQ(lastLineShown(), lastLine());
}

// The game and both boxes come back at the next start from the user's own
// registry key (the tests' key here).
TEST(Win32Settings, ChoicesAreKeptAcrossTwoStarts) {
    // One program folder serves both starts, and it is checked at the end: the choices must not
    // have left a file in it.
    ProgramFolder folder;
    {
        OpenWindow first(folder);
        first.click(IdRadioButton2);
        first.click(IdCheckBox1);
        first.click(IdCheckBox2);
        // The handle is kept in a local variable so that the wait below can go on asking about
        // this window after it has been destroyed.
        const HWND form = first.form();
        SendMessageW(form, WM_CLOSE, 0, 0);
        // The first window has to be gone before the second opens, so that whatever it does on
        // closing is finished when the second reads the choices.
        ASSERT_TRUE(pumpUntil([form] { return !IsWindow(form); }));
    }
    // The fixture opens its window without the second argument and expects unchecked boxes; here
    // it is passed, and the earlier choices are expected back.
    OpenWindow second(folder, true);
    EXPECT_EQ(SendMessageW(second.control(IdRadioButton1), BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_EQ(SendMessageW(second.control(IdRadioButton2), BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(SendMessageW(second.control(IdCheckBox1), BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(SendMessageW(second.control(IdCheckBox2), BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_TRUE(folder.otherFiles().empty());
    // Removes what this test stored, so that a later window does not start with these choices.
    forgetTestSettings();
}

// A click on one game has to clear the other, because a conversion is made for a single game.
TEST_F(Win32Window, RadioButtonsFormOneGroup) {
    open.click(IdRadioButton1);
    open.click(IdRadioButton2);
    EXPECT_EQ(SendMessageW(open.control(IdRadioButton1), BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_EQ(SendMessageW(open.control(IdRadioButton2), BM_GETCHECK, 0, 0), BST_CHECKED);
    // Clicking the selected one keeps it selected.
    open.click(IdRadioButton2);
    EXPECT_EQ(SendMessageW(open.control(IdRadioButton2), BM_GETCHECK, 0, 0), BST_CHECKED);
    // The window's own answer, given in the controller's terms, has to agree with the state of the
    // native button.
    EXPECT_TRUE(open.window().isChecked(ui::FormControl::RadioButton2));
}

TEST_F(Win32Window, EveryControlUsesTheDialogFontAtEightPoints) {
    NONCLIENTMETRICSW metrics{};
    // The structure's size has to be filled in before the call; Windows uses it to tell which
    // layout the caller was built with.
    metrics.cbSize = sizeof metrics;
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0));
    // A negative font height asks for the height of the characters, not of the whole cell. With 72
    // points to the inch, 8 points at 96 DPI give 10.67, so -11; at 144 DPI they give -16.
    const LONG height = -MulDiv(8, static_cast<int>(dpiOf(open.form())), 72);
    // The loop relies on the identifiers running without gaps from IdButton1 to IdLabel4. A number
    // without a control would yield no font and stop the test at the assertion.
    for (int id = IdButton1; id <= IdLabel4; ++id) {
        SCOPED_TRACE(id);
        const auto font = reinterpret_cast<HFONT>(SendMessageW(open.control(id), WM_GETFONT, 0, 0));
        ASSERT_NE(font, nullptr);
        LOGFONTW face{};
        ASSERT_NE(GetObjectW(font, sizeof face, &face), 0);
        EXPECT_EQ(face.lfHeight, height);
        EXPECT_STREQ(face.lfFaceName, metrics.lfMessageFont.lfFaceName);
        const bool link = id == IdLabel2 || id == IdLabel3 || id == IdLabel4;
        EXPECT_EQ(face.lfUnderline != 0, link);
    }
}

// How a label paints itself: the columns that hold blue, and the longest run
// of blue in one row (an underline), in pixels.
struct LabelPaint {
    int blueColumns = 0;
    int longestBlueRow = 0;
    // Stays -1 when no blue pixel is found, as column 0 is a valid answer.
    int rightmostBlue = -1;
};

// The label paints into a bitmap in memory, so the result does not depend on the window being in
// front or uncovered. Just the exact colour RGB(0, 0, 255) counts; blended pixels at the edges of
// smoothed letters do not.
LabelPaint paintOf(HWND label) {
    RECT client{};
    GetClientRect(label, &client);
    const HDC screen = GetDC(nullptr);
    const HDC dc = CreateCompatibleDC(screen);
    // The bitmap is made to match the screen's DC. A fresh memory DC holds a monochrome bitmap of
    // one pixel, and matching that would lose the colour.
    const HBITMAP bitmap = CreateCompatibleBitmap(screen, client.right, client.bottom);
    const HGDIOBJ previous = SelectObject(dc, bitmap);
    SendMessageW(label, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT | PRF_ERASEBKGND);
    LabelPaint paint;
    // The break leaves a column at its first blue pixel, so it counts once however tall the letter
    // is. As x rises, the last column stored is the rightmost.
    for (int x = 0; x < client.right; ++x) {
        for (int y = 0; y < client.bottom; ++y) {
            if (GetPixel(dc, x, y) == RGB(0, 0, 255)) {
                ++paint.blueColumns;
                paint.rightmostBlue = x;
                break;
            }
        }
    }
    for (int y = 0; y < client.bottom; ++y) {
        int run = 0;
        for (int x = 0; x < client.right; ++x) {
            // Any other colour ends a run. A row of blue, blue, white, blue gives 1, 2, 0, 1, and
            // so a longest run of 2; gaps between letters keep their strokes from passing for an
            // underline.
            run = GetPixel(dc, x, y) == RGB(0, 0, 255) ? run + 1 : 0;
            paint.longestBlueRow = std::max(paint.longestBlueRow, run);
        }
    }
    // A bitmap cannot be deleted while it is selected into a DC, so the earlier one goes back
    // first.
    SelectObject(dc, previous);
    DeleteObject(bitmap);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    return paint;
}

// The width of a label's text in its own font.
int textWidthOf(HWND label) {
    // A DC from GetDC starts with the system font, so the label's own font has to be selected
    // before measuring; otherwise the width would belong to other letters.
    const HDC dc = GetDC(label);
    const HGDIOBJ previous =
        SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0)));
    const std::wstring text = windowText(label);
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(dc, previous);
    ReleaseDC(label, dc);
    return size.cx;
}

TEST_F(Win32Window, CreditLabelsAreBlueUnderlinedShowTheHandAndOpenTheirPages) {
    const HCURSOR hand = LoadCursorW(nullptr, MAKEINTRESOURCEW(32649)); // IDC_HAND
    // IdLabel1 is the counterexample: plain text that must show no blue, no hand and open no page.
    // The other three stand in the order in which their pages are expected below.
    for (const int id : {IdLabel3, IdLabel2, IdLabel4, IdLabel1}) {
        SCOPED_TRACE(id);
        const HWND label = open.control(id);
        const bool link = id != IdLabel1;
        const LabelPaint paint = paintOf(label);
        if (link) {
            // Underlined from the first letter to the last, and no further.
            const int width = textWidthOf(label);
            // Two pixels of slack allow for the margins of the outer letters. The upper bound on
            // the right catches an underline drawn across the whole label where the text is
            // narrower.
            EXPECT_GE(paint.longestBlueRow, width - 2);
            EXPECT_LE(paint.rightmostBlue, width);
        } else {
            EXPECT_EQ(paint.blueColumns, 0);
        }
        // Clears the cursor first, so that a hand left by the previous label cannot count for this
        // one.
        SetCursor(nullptr);
        // A child window passes WM_SETCURSOR up to its parent, so it is sent to the form with the
        // label as the window under the mouse. The low word is the hit test result, the high word
        // the mouse message behind it.
        SendMessageW(open.form(), WM_SETCURSOR, reinterpret_cast<WPARAM>(label),
                     MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
        EXPECT_EQ(GetCursor() == hand, link);
        // A click with the mouse.
        SendMessageW(label, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
        SendMessageW(label, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
        pumpMessages();
    }
    // The exact list also shows that each link opened one page per click and that the click on the
    // plain label opened none.
    EXPECT_THAT(open.person.openedPages,
                ElementsAre("https://libsndfile.github.io/libsndfile/",
                            "https://learn.microsoft.com/windows/win32/", "https://id3.org/"));
    EXPECT_TRUE(open.log().empty());
}

TEST_F(Win32Window, StartsWithAnEmptyLogAndConversionEnabled) {
    // A missing module would be reported in the log, as the last test here shows, so an empty log
    // means that both were found.
    EXPECT_TRUE(open.log().empty());
    EXPECT_TRUE(open.enabled(IdButton3));
}

TEST_F(Win32Window, PickersFillTheirEditsAndLogTheChoice) {
    const std::string song = folder.file("Night Drive.mp3");
    const std::string second = folder.file("Harbour Lights.wav");
    const std::string xa = folder.file("Soundtrack.XA");
    // The three answers are used up in the order of the clicks below. No file is written at these
    // paths, so the test covers what the form does with a chosen name, not reading the audio.
    open.person.chooseFile(song, 0);
    open.person.chooseFile(second, 1);
    open.person.chooseFile(xa, 0);
    open.click(IdButton1);
    open.click(IdButton2);
    open.click(IdButton4);

    EXPECT_EQ(open.text(IdEdit1), song);
    EXPECT_EQ(open.text(IdEdit2), second);
    EXPECT_EQ(open.text(IdEdit3), xa);
    // A track is logged by its file name alone, the output by its full path.
    EXPECT_THAT(open.log(),
                ElementsAre("Track #0: Using Night Drive.mp3", "Track #1: Using Harbour Lights.wav",
                            "XA: Output set to " + xa));
    // Audio 2's dialog opened where Audio 1's choice left the shared one.
    ASSERT_EQ(open.person.openedDialogs.size(), 3u);
    EXPECT_EQ(open.person.openedDialogs[1].fileName, song);
    EXPECT_EQ(open.person.openedDialogs[2].defaultExtension, "XA");
}

TEST_F(Win32Window, DeleteKeyAndClearInTheMenuEmptyAudio2) {
    const std::string second = folder.file("Harbour Lights.wav");
    open.person.chooseFile(second);
    open.click(IdButton2);
    // The key goes straight to the field, so the test does not depend on which control has the
    // focus.
    SendMessageW(open.control(IdEdit2), WM_KEYDOWN, VK_DELETE, 0);
    pumpMessages();
    EXPECT_EQ(open.text(IdEdit2), "");

    open.person.chooseFile(second);
    open.click(IdButton2);
    // The menu's own loop reads the mnemonic of "C&lear" once it is up.
    PostMessageW(open.control(IdEdit2), WM_CHAR, L'l', 0);
    // This call returns after the menu has closed, which is why the letter has to be in the queue
    // beforehand; posted later, it would never be reached. The position (-1, -1) marks a menu
    // opened from the keyboard, which has no mouse position.
    SendMessageW(open.control(IdEdit2), WM_CONTEXTMENU,
                 reinterpret_cast<WPARAM>(open.control(IdEdit2)), MAKELPARAM(-1, -1));
    pumpMessages();
    EXPECT_EQ(open.text(IdEdit2), "");
    // Both ways of clearing have to leave the same line, each after its own choice.
    EXPECT_THAT(open.log(), ElementsAre("Track #1: Using Harbour Lights.wav", "Track #1: Cleared",
                                        "Track #1: Using Harbour Lights.wav", "Track #1: Cleared"));
}

// A file replaced by a conversion comes back from the XA field's context menu.
TEST_F(Win32Window, RestoreOriginalInTheMenuOfTheXAField) {
    // Builds a small XA file: a header for the given game, then bytes of value 1 up to 8 bytes
    // past the start of the first track. Two such files differ just in what the game changes in
    // the header, which is enough to tell the backup from the converted file.
    const auto xaBytes = [](TGame game) {
        const std::optional<TXAHeader> header = FillXAHeader(game, 8000, false, 0, 8, std::nullopt);
        const auto headerBytes = encodeXAHeader(*header);
        std::vector<std::uint8_t> bytes(XATrack0Offset + 8, 1);
        std::copy(headerBytes.begin(), headerBytes.end(), bytes.begin());
        return bytes;
    };
    const std::string xa = folder.file("city.xa");
    writeFileBytes(xa, xaBytes(gmDriverParallelLines));
    // The backup lies beside the file under the same name with ".bak" added.
    writeFileBytes(xa + ".bak", xaBytes(gmDriv3r));
    open.person.chooseFile(xa);
    open.click(IdButton4);

    // The menu's own loop reads the mnemonic of "&Restore original" once it is up.
    PostMessageW(open.control(IdEdit3), WM_CHAR, L'r', 0);
    SendMessageW(open.control(IdEdit3), WM_CONTEXTMENU,
                 reinterpret_cast<WPARAM>(open.control(IdEdit3)), MAKELPARAM(-1, -1));
    pumpMessages();
    // The old content is back under the original name and the backup is used up, so it cannot be
    // restored a second time.
    EXPECT_EQ(readFileBytes(xa), xaBytes(gmDriv3r));
    EXPECT_FALSE(std::filesystem::exists(fsPath(xa + ".bak")));
    EXPECT_THAT(open.log(), ::testing::Contains("XA: Restored the original of \"" + xa +
                                                "\" from its backup."));
}

// The real program file, beside the modules in the build's program folder.
std::wstring programPath() {
    return toWide(builtProgramFolder() + "veltrane-gui.exe");
}

// Reads one string from the table for US English (0409) in Unicode (04B0, which is 1200). A
// missing or empty entry gives an empty string, so the caller's comparison fails with a readable
// message. The value points into the block and is copied, so the result may outlive it.
std::wstring versionString(const std::vector<char>& block, const wchar_t* name) {
    void* value = nullptr;
    UINT length = 0;
    const std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    if (!VerQueryValueW(block.data(), query.c_str(), &value, &length) || length == 0) {
        return {};
    }
    return std::wstring(static_cast<const wchar_t*>(value));
}

TEST(Win32Program, CarriesItsVersionBlockIconAndManifest) {
    const std::wstring path = programPath();
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::vector<char> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));
    EXPECT_EQ(versionString(block, L"FileDescription"), L"Converts audio to XA");
    // The empty wide literal joins with the macro's literal next to it and makes the whole a wide
    // string.
    EXPECT_EQ(versionString(block, L"FileVersion"), L"" VELTRANE_VERSION_QUAD);
    EXPECT_EQ(versionString(block, L"ProductVersion"), L"" VELTRANE_VERSION_QUAD);
    EXPECT_EQ(versionString(block, L"ProductName"), L"Veltrane");
    EXPECT_EQ(versionString(block, L"InternalName"), L"veltrane");
    EXPECT_EQ(versionString(block, L"LegalCopyright"), L"" VELTRANE_COPYRIGHT);
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedLength = 0;
    ASSERT_TRUE(
        VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixedLength));
    // The fixed block packs two 16-bit numbers into each half: major 1 and minor 2 would be
    // 0x00010002. The patch number fills the upper part of the second half, and the fourth number
    // is 0.
    EXPECT_EQ(fixed->dwFileVersionMS,
              DWORD{VELTRANE_VERSION_MAJOR} << 16 | DWORD{VELTRANE_VERSION_MINOR});
    EXPECT_EQ(fixed->dwFileVersionLS, DWORD{VELTRANE_VERSION_PATCH} << 16);

    // Mapped as data, the program's resources can be read without running its code or loading the
    // DLLs it imports.
    const HMODULE program = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(program, nullptr);
    EXPECT_NE(FindResourceW(program, L"MAINICON", MAKEINTRESOURCEW(14)), nullptr); // RT_GROUP_ICON
    EXPECT_NE(LoadImageW(program, L"MAINICON", IMAGE_ICON, 32, 32, 0), nullptr);
    // Type 24 is RT_MANIFEST, and 1 is the identifier under which Windows looks for a program's
    // own manifest.
    const HRSRC manifest = FindResourceW(program, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_NE(manifest, nullptr);
    // A resource has no terminating zero, so its length has to come from SizeofResource. The text
    // is a copy and stays valid after FreeLibrary.
    const std::string text(static_cast<const char*>(LockResource(LoadResource(program, manifest))),
                           SizeofResource(program, manifest));
    EXPECT_THAT(text, ::testing::HasSubstr(
                          "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""));
    EXPECT_THAT(text, ::testing::HasSubstr("PerMonitorV2"));
    FreeLibrary(program);
}

// The command line and both modules carry a version block of their own, with
// the window's version and copyright.
TEST(Win32Program, EveryReleaseFileCarriesAVersionBlock) {
    // The description differs from file to file; the remaining strings are shared, apart from the
    // original file name, which has to match the name on disk.
    const struct {
        const wchar_t* fileName;
        const wchar_t* description;
    } files[] = {
        {L"veltrane.exe", L"Veltrane command line: converts audio to XA"},
        {L"audiere.dll", L"Veltrane decoder module"},
        {L"IMAMgr.dll", L"Veltrane IMA ADPCM compressor module"},
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.fileName);
        const std::wstring path = toWide(builtProgramFolder()) + file.fileName;
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
        ASSERT_GT(size, 0u);
        std::vector<char> block(size);
        ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));
        EXPECT_EQ(versionString(block, L"FileDescription"), file.description);
        EXPECT_EQ(versionString(block, L"FileVersion"), L"" VELTRANE_VERSION_QUAD);
        EXPECT_EQ(versionString(block, L"ProductVersion"), L"" VELTRANE_VERSION_QUAD);
        EXPECT_EQ(versionString(block, L"ProductName"), L"Veltrane");
        EXPECT_EQ(versionString(block, L"LegalCopyright"), L"" VELTRANE_COPYRIGHT);
        EXPECT_EQ(versionString(block, L"OriginalFilename"), file.fileName);
    }
}

// The real program, started as a person starts it, with its form found by
// its window class among the process's windows.
class RunningProgram {
public:
    // The path is quoted because it may contain spaces. The arguments are appended as they are, so
    // they have to begin with a space and bring their own quotes.
    explicit RunningProgram(const std::wstring& path, const std::wstring& arguments = L"") {
        std::wstring commandLine = L"\"" + path + L"\"" + arguments;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        // With no program name given, Windows takes it from the quoted start of the command line.
        // CreateProcessW may write into that buffer, hence a string of its own and data().
        started_ = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                  nullptr, &startup, &process_) != FALSE;
        if (started_) {
            // The form appears some time after the process starts, so the search is repeated. If
            // it is never found, form() stays null, which the tests assert first.
            pumpUntil([this] {
                EnumWindows(&findForm, reinterpret_cast<LPARAM>(this));
                return form_ != nullptr;
            });
        }
    }
    // A program still running here belongs to a test that ended early, so it is terminated. The
    // wait gives it time to let go of its files before a temporary folder declared ahead of it is
    // removed.
    ~RunningProgram() {
        if (started_) {
            if (WaitForSingleObject(process_.hProcess, 0) != WAIT_OBJECT_0) {
                TerminateProcess(process_.hProcess, 1);
                WaitForSingleObject(process_.hProcess, 10000);
            }
            CloseHandle(process_.hThread);
            CloseHandle(process_.hProcess);
        }
    }
    // A copy would close the same two handles a second time.
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    HWND form() const { return form_; }
    HWND control(int id) const { return GetDlgItem(form_, id); }
    // A control's text, asked across the process boundary.
    std::wstring text(int id) const {
        // WM_GETTEXT is used because Windows carries its buffer between processes, while
        // GetWindowText does not read a control of another program. The reply is the length
        // without the terminating zero, so the string shrinks to the text; at most 4095 characters
        // fit.
        std::wstring text(4096, L'\0');
        text.resize(static_cast<std::size_t>(SendMessageW(control(id), WM_GETTEXT, text.size(),
                                                          reinterpret_cast<LPARAM>(text.data()))));
        return text;
    }
    // Closes the form as its close box does; the program's exit code, or -1
    // when it did not end.
    long closeAndWait() {
        // Posted, not sent, so the test does not block inside the other program's closing; the
        // wait below has a limit of 30 seconds instead.
        PostMessageW(form_, WM_CLOSE, 0, 0);
        if (WaitForSingleObject(process_.hProcess, 30000) != WAIT_OBJECT_0) {
            return -1;
        }
        DWORD exitCode = 1;
        GetExitCodeProcess(process_.hProcess, &exitCode);
        return static_cast<long>(exitCode);
    }

private:
    // Called for each top-level window. The process check passes over forms of the same class in
    // other processes, and the visibility check keeps the search going until the form is shown.
    // FALSE ends the enumeration, TRUE asks for the next window.
    static BOOL CALLBACK findForm(HWND window, LPARAM data) {
        auto* self = reinterpret_cast<RunningProgram*>(data);
        DWORD processId = 0;
        GetWindowThreadProcessId(window, &processId);
        wchar_t name[64] = {};
        GetClassNameW(window, name, 64);
        if (processId == self->process_.dwProcessId && std::wstring(name) == L"VeltraneForm" &&
            IsWindowVisible(window)) {
            self->form_ = window;
            return FALSE;
        }
        return TRUE;
    }

    PROCESS_INFORMATION process_{};
    bool started_ = false;
    HWND form_ = nullptr;
};

TEST(Win32Program, ShowsItsWindowBesideItsModulesAndEndsWhenItCloses) {
    RunningProgram program(programPath());
    ASSERT_NE(program.form(), nullptr);
    EXPECT_EQ(windowText(program.form()), Caption);
    RECT client{};
    GetClientRect(program.form(), &client);
    // The DPI is asked of the program's own window, since the size it chose follows from that.
    const int dpi = static_cast<int>(dpiOf(program.form()));
    EXPECT_EQ(client.right, MulDiv(518, dpi, 96));
    EXPECT_EQ(client.bottom, MulDiv(315, dpi, 96));
    // Both modules sit beside it: nothing to report, and "Convert to XA" is on.
    EXPECT_EQ(program.text(IdMemo1), L"");
    EXPECT_TRUE(IsWindowEnabled(program.control(IdButton3)));
    // An exit code of 0 shows that closing the form ended the program normally; -1 would mean that
    // it was still running.
    EXPECT_EQ(program.closeAndWait(), 0);
}

// Files named on the command line ("Open with" in Explorer) fill the form
// as a drop does, and -o names the XA file, which need not exist yet.
TEST(Win32Program, TakesFilesFromItsCommandLine) {
    TempFolder songs;
    writeFileBytes(songs.file("day.wav"), {1});
    writeFileBytes(songs.file("notes.txt"), {1});
    RunningProgram program(programPath(), L" \"" + toWide(songs.file("day.wav")) + L"\" \"" +
                                              toWide(songs.file("notes.txt")) + L"\" -o \"" +
                                              toWide(songs.file("new.XA")) + L"\"");
    ASSERT_NE(program.form(), nullptr);
    // The form can be visible before its arguments have been taken in, so the test waits for the
    // XA field. The checks below read the other fields at once and rely on them being filled by
    // then.
    ASSERT_TRUE(pumpUntil([&program] { return !program.text(IdEdit3).empty(); }));
    // Made full by Windows, with its own separators.
    const auto full = [&songs](const char* name) {
        std::wstring path = toWide(songs.file(name));
        std::replace(path.begin(), path.end(), L'/', L'\\');
        return path;
    };
    EXPECT_EQ(program.text(IdEdit1), full("day.wav"));
    EXPECT_EQ(program.text(IdEdit3), full("new.XA"));
    const std::wstring log = program.text(IdMemo1);
    // The text file is refused by name, yet it does not keep the audio file before it or the
    // output after it from being used.
    EXPECT_NE(log.find(L"Drop: Ignored \"notes.txt\""), std::wstring::npos);
    EXPECT_NE(log.find(L"Track #0: Using day.wav"), std::wstring::npos);
    EXPECT_EQ(program.closeAndWait(), 0);
}

TEST(Win32Program, WithoutItsModulesNamesBothAndKeepsConversionOff) {
    // Declared before the program, so the folder is removed after the process running from it has
    // ended.
    TempFolder alone;
    const std::wstring path = toWide(alone.file("veltrane-gui.exe"));
    ASSERT_TRUE(CopyFileW(programPath().c_str(), path.c_str(), TRUE));
    // The library DLLs the program imports come along; the modules do not.
    copyLibraryDlls(alone.path());
    RunningProgram program(path);
    ASSERT_NE(program.form(), nullptr);
    // The edit control separates lines with "\r\n", and the last line has no break after it. Both
    // missing modules are named, so the search does not stop at the first.
    EXPECT_EQ(program.text(IdMemo1),
              toWide(std::string("Error: Cannot load required library \"") + AudiereModuleName +
                     "\".\r\nError: Cannot load required library \"" + IMAManagerModuleName +
                     "\"."));
    // Just the conversion is switched off; the first picker still works, and the program still
    // closes normally.
    EXPECT_FALSE(IsWindowEnabled(program.control(IdButton3)));
    EXPECT_TRUE(IsWindowEnabled(program.control(IdButton1)));
    EXPECT_EQ(program.closeAndWait(), 0);
}

} // namespace
} // namespace veltrane::test
