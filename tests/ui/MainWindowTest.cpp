// The main window on the offscreen platform: its controls, start-up and
// shut-down with the real modules, the path pickers and the credit labels.
#include "tests/ui/ScriptedInteraction.h"
#include "tests/ui/WindowTestSupport.h"

#include "ui/controller/GuiCommandLine.h"
#include "ui/qt/Application.h"
#include "ui/qt/QtUserInteraction.h"
#include "ui/qt/Unit1.h"

#include "engine/Log.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QTimer>
#include <QWheelEvent>
#include <QtTest>

#include <dlfcn.h>
#include <link.h>

using namespace veltrane;
using test::control;
using test::logLines;
using test::ProgramFolder;
using test::ScriptedInteraction;

// Every module the process frees, in order: the test links with
// --wrap=dlclose, so the platform layer's dlclose calls come here first.
static QStringList freedModules;

// With --wrap=dlclose the linker sends undefined references to dlclose to __wrap_dlclose and
// resolves __real_dlclose to the library's own function. Both names must keep C linkage, since a
// mangled name would not match what the linker looks for.
extern "C" int __real_dlclose(void* handle);
// Records the name first and closes second, because the link map belongs to the loaded module and
// may be gone once the real dlclose returns. A handle that dlinfo cannot resolve is still closed,
// just not recorded.
extern "C" int __wrap_dlclose(void* handle) {
    link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr) {
        // The directory is dropped because each test loads from its own folder; a path such as
        // /tmp/x/libIMAMgr.so is recorded as libIMAMgr.so, which the closing test can compare.
        freedModules << QFileInfo(QString::fromLocal8Bit(map->l_name)).fileName();
    }
    // The real result is passed through, so callers see the same success or failure as without the
    // wrapper.
    return __real_dlclose(handle);
}

namespace {

// startUp compares the whole log for equality, so the quotes, the full stop and the order of these
// two lines all count. The decoder's line comes first when both modules are missing.
const QString DecoderLine =
    QStringLiteral("Error: Cannot load required library \"libaudiere.so\".");
const QString CompressorLine =
    QStringLiteral("Error: Cannot load required library \"libIMAMgr.so\".");

// One expected control. A row drives both the table test and the caption test, so a control added
// here is covered by both.
struct ControlRow {
    // The object name by which control<>() finds the widget; it also labels a failed check.
    const char* name;
    // Checked with QObject::inherits, so a subclass of the named Qt class passes as well.
    const char* className;
    // Left, top, width and height in the form's own coordinates, as the controls are direct
    // children of the form.
    QRect geometry;
    const char* caption; // null for controls without one
};

// Tab order is the order of the first twelve rows.
const std::vector<ControlRow> ControlTable{
    {"Button1", "QPushButton", {16, 16, 89, 25}, "Audio 1 Path"},
    {"Edit1", "QLineEdit", {128, 16, 377, 21}, ""},
    {"Button2", "QPushButton", {16, 48, 89, 25}, "Audio 2 Path"},
    {"Edit2", "QLineEdit", {128, 48, 377, 21}, ""},
    {"Button4", "QPushButton", {16, 80, 89, 25}, "Saved XA Path"},
    {"Edit3", "QLineEdit", {128, 80, 377, 21}, ""},
    {"RadioButton1", "QRadioButton", {24, 120, 57, 17}, "Driv3r"},
    {"RadioButton2", "QRadioButton", {24, 152, 113, 17}, "Driver Parallel Lines"},
    {"CheckBox1", "QCheckBox", {168, 152, 97, 17}, "Compress Audio"},
    {"CheckBox2", "QCheckBox", {272, 152, 81, 17}, "Keep pitch"},
    {"Button3", "QPushButton", {296, 128, 185, 25}, "Convert to XA"},
    {"Memo1", "QPlainTextEdit", {8, 192, 497, 89}, ""},
    {"Label1", "QLabel", {8, 176, 18, 13}, "Log"},
    {"Label3", "QLabel", {8, 296, 120, 13}, nullptr},
    {"Label2", "QLabel", {176, 296, 145, 13}, nullptr},
    {"Label4", "QLabel", {360, 296, 149, 13}, nullptr},
};
// Must equal the number of leading rows in ControlTable that take the Tab key, here Button1 to
// Memo1. Rows after them are expected to have no focus policy at all, so a new tab stop needs its
// row among the first ones and this count raised.
constexpr std::size_t TabStopCount = 12;

// Reads the visible text whatever the control's kind. QAbstractButton covers push buttons, radio
// buttons and check boxes in one cast. The widget must be a button, a label, a line edit or a
// plain text edit, because the last cast is used without a check.
QString captionOf(QWidget* widget) {
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        return button->text();
    }
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        return label->text();
    }
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        return edit->text();
    }
    return qobject_cast<QPlainTextEdit*>(widget)->toPlainText();
}

} // namespace

// Qt Test runs the private slots in the order of their declaration, apart from the specially named
// ones. Most of the tests build their own folder, scripted person and form, so what they share is
// the application object, the remembered settings and freedModules; init and cleanup reset the
// last two.
class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the first test. The application-wide name, version and icon that
    // applicationNamesVersionAndIcon reads have to be in place by then.
    void initTestCase() { ui::setUpApplication(*qApp); }
    // Runs before each test function and each data row. The form keeps its choices from one start
    // to the next, so without this a radio button chosen in one test would be checked at the start
    // of another.
    void init() { test::forgetRememberedChoices(); }
    // Runs after the test's local objects are gone, so modules freed by a form's closing or
    // destruction are dropped here and the next test starts with an empty list.
    void cleanup() { freedModules.clear(); }

    // Walks the table once, checking each control and collecting the first twelve as tab stops,
    // then follows the focus chain to prove their order. The properties that the table has no
    // column for are checked afterwards by name.
    void controlsMatchTheirTable() {
        // The declaration order matters here and in the other tests: locals are destroyed in
        // reverse, so the form goes first, while the person it was given and the folder it loaded
        // its modules from still exist.
        ProgramFolder folder;
        ScriptedInteraction person;
        ui::TForm1 form(person, folder.path());

        QCOMPARE(form.objectName(), QStringLiteral("Form1"));
        QCOMPARE(QString::fromLatin1(form.metaObject()->className()),
                 QStringLiteral("veltrane::ui::TForm1"));
        QCOMPARE(form.windowTitle(), QStringLiteral("Veltrane GUI - v1.0"));

        std::vector<QWidget*> tabStops;
        for (const ControlRow& row : ControlTable) {
            auto* widget = control<QWidget>(form, row.name);
            // The QVERIFY and QCOMPARE macros return from the function on failure, so the lines
            // below can use the pointer. The row name as message tells which control was at fault.
            QVERIFY2(widget != nullptr, row.name);
            QVERIFY2(widget->inherits(row.className), row.name);
            QCOMPARE(widget->parentWidget(), &form);
            QCOMPARE(widget->geometry(), row.geometry);
            // Button3 is among the rows, so this also requires both modules to have loaded;
            // startUp shows the button disabled when either is absent.
            QVERIFY2(widget->isEnabled(), row.name);
            // A null caption skips the comparison, while an empty string demands an empty control.
            // The three credit labels use null and are checked further down for having some text.
            if (row.caption != nullptr) {
                QCOMPARE(captionOf(widget), QString::fromUtf8(row.caption));
            }
            // The size of the list doubles as the row counter: it grows with each of the first
            // twelve rows and then stays at twelve, which sends the remaining rows to the other
            // branch.
            if (tabStops.size() < TabStopCount) {
                tabStops.push_back(widget);
                QVERIFY2(widget->focusPolicy() & Qt::TabFocus, row.name);
            } else {
                QCOMPARE(widget->focusPolicy(), Qt::NoFocus);
            }
        }
        // Compares eleven neighbouring pairs, from Button1 and Edit1 to Button3 and Memo1. Writing
        // index + 1 < size() rather than index < size() - 1 avoids an unsigned wrap if the list
        // were empty.
        for (std::size_t index = 0; index + 1 < tabStops.size(); ++index) {
            QWidget* next = tabStops[index]->nextInFocusChain();
            // The focus chain also holds widgets that Tab passes over, such as labels, so they are
            // skipped before comparing. The chain is circular and the tab stops above were found
            // to accept Tab, so the loop ends.
            while (!(next->focusPolicy() & Qt::TabFocus)) {
                next = next->nextInFocusChain();
            }
            QCOMPARE(next->objectName(), tabStops[index + 1]->objectName());
        }

        for (const char* name : {"Edit1", "Edit2", "Edit3"}) {
            QVERIFY(control<QLineEdit>(form, name)->isReadOnly());
        }
        auto* memo = control<QPlainTextEdit>(form, "Memo1");
        QVERIFY(memo->isReadOnly());
        // Hiding the bars does not stop the memo from scrolling: logFollowsAfterAScroll still
        // reads and moves the vertical bar's value.
        QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        // With no horizontal bar to reach the end of a long line, the text has to wrap at the
        // memo's width.
        QCOMPARE(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        // Neither game is preselected on a first start. This holds because init has removed any
        // choice kept by an earlier test.
        QVERIFY(!control<QRadioButton>(form, "RadioButton1")->isChecked());
        QVERIFY(!control<QRadioButton>(form, "RadioButton2")->isChecked());
        QVERIFY(!control<QCheckBox>(form, "CheckBox1")->isChecked());
        QVERIFY(!control<QCheckBox>(form, "CheckBox2")->isChecked());

        // pixelSize() gives -1 for a font set in points, so this also proves that the size was set
        // in pixels. The control boxes are fixed in pixels, and a point size would vary with the
        // screen's resolution.
        QCOMPARE(form.font().pixelSize(), 11);
        for (const char* name : {"Label2", "Label3", "Label4"}) {
            auto* label = control<QLabel>(form, name);
            QVERIFY(label->font().underline());
            QCOMPARE(label->font().family(), form.font().family());
            QCOMPARE(label->font().pixelSize(), 11);
            QCOMPARE(label->palette().color(QPalette::WindowText), QColor(Qt::blue));
            QCOMPARE(label->cursor().shape(), Qt::PointingHandCursor);
            QVERIFY(!label->text().isEmpty());
        }
        QVERIFY(!control<QLabel>(form, "Label1")->font().underline());
        form.close();
    }

    // Uses click() rather than setChecked(), so the buttons go through the same toggling and
    // signals as under a real mouse click.
    void radioButtonsFormOneGroup() {
        ProgramFolder folder;
        ScriptedInteraction person;
        ui::TForm1 form(person, folder.path());
        auto* driv3r = control<QRadioButton>(form, "RadioButton1");
        auto* parallelLines = control<QRadioButton>(form, "RadioButton2");
        driv3r->click();
        parallelLines->click();
        QVERIFY(!driv3r->isChecked() && parallelLines->isChecked());
        parallelLines->click(); // a selection can be moved, never cleared
        QVERIFY(parallelLines->isChecked());
        form.close();
    }

    // The window's fixed sizes hold their captions whole in the font the
    // window really gets on this machine: each caption fits the room that the
    // style leaves it beside an indicator or inside a button's frame.
    void captionsFitTheirControls() {
        ProgramFolder folder;
        ScriptedInteraction person;
        ui::TForm1 form(person, folder.path());
        // Captions are taken from the live widgets, not from the table, so the credit labels with
        // a null caption are measured too.
        for (const ControlRow& row : ControlTable) {
            auto* widget = control<QWidget>(form, row.name);
            const QString caption = captionOf(widget);
            // The line edits and the memo are empty at start-up and have no caption to fit.
            if (caption.isEmpty()) {
                continue;
            }
            // The style computes the contents rectangle from this option, so it needs the widget's
            // rectangle, state and font metrics from initFrom as well as the text.
            QStyleOptionButton option;
            option.initFrom(widget);
            option.text = caption;
            // Labels keep this rectangle. For the other kinds it is replaced by what the style
            // leaves free: a check box 81 pixels wide has less than 81 for its words, since the
            // indicator and its gap are taken off.
            QRect room = widget->contentsRect();
            if (qobject_cast<QRadioButton*>(widget) != nullptr) {
                room = widget->style()->subElementRect(QStyle::SE_RadioButtonContents, &option,
                                                       widget);
            } else if (qobject_cast<QCheckBox*>(widget) != nullptr) {
                room =
                    widget->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, widget);
            } else if (qobject_cast<QPushButton*>(widget) != nullptr) {
                room =
                    widget->style()->subElementRect(QStyle::SE_PushButtonContents, &option, widget);
            }
            // The width is that of this caption, but the height compared below is the font's full
            // line height, so a caption without descenders is held to the same limit as one with
            // them.
            const QRect text = widget->fontMetrics().boundingRect(caption);
            QVERIFY2(text.width() <= room.width() &&
                         widget->fontMetrics().height() <= room.height(),
                     qPrintable(QStringLiteral("%1: text %2 x %3 in %4 x %5")
                                    .arg(QString::fromLatin1(row.name))
                                    .arg(text.width())
                                    .arg(widget->fontMetrics().height())
                                    .arg(room.width())
                                    .arg(room.height())));
        }
        form.close();
    }

    void windowIsFixedAndCentredAtFirstShow() {
        ProgramFolder folder;
        ScriptedInteraction person;
        ui::TForm1 form(person, folder.path());
        // Equal minimum and maximum sizes are what keep the window from being resized; the missing
        // maximise button below goes with that.
        QCOMPARE(form.minimumSize(), QSize(518, 315));
        QCOMPARE(form.maximumSize(), QSize(518, 315));
        QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(form.windowFlags() & Qt::WindowMinimizeButtonHint);
        QVERIFY(form.windowFlags() & Qt::WindowCloseButtonHint);

        form.show();
        // The frame and position are settled when the window is shown, so the geometry is read
        // after it has been exposed.
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(form.size(), QSize(518, 315));
        // The frame's centre is used, not the client area's, so a title bar counts as part of the
        // window being centred.
        const QPoint offset = form.frameGeometry().center() - form.screen()->geometry().center();
        // Centres are whole pixels and may round by one on each axis. The sum of both distances
        // may be 2, so an offset of 1, 1 passes and 2, 1 does not.
        QVERIFY2(offset.manhattanLength() <= 2,
                 qPrintable(QStringLiteral("off by %1, %2").arg(offset.x()).arg(offset.y())));
        form.close();
    }

    void applicationNamesVersionAndIcon() {
        QCOMPARE(QGuiApplication::applicationDisplayName(), QStringLiteral("Veltrane GUI"));
        QCOMPARE(QCoreApplication::applicationVersion(), QStringLiteral(VELTRANE_VERSION_QUAD));
        QVERIFY(!QApplication::windowIcon().isNull());
        QCOMPARE(QString::fromLatin1(ui::VersionInfo::FileDescription),
                 QStringLiteral("Converts audio to XA"));
    }

    // Qt Test calls this before startUp and then runs startUp once for each row. The column names
    // and types must match the QFETCH lines there.
    void startUp_data() {
        QTest::addColumn<bool>("withDecoder");
        QTest::addColumn<bool>("withCompressor");
        QTest::addColumn<QStringList>("expectedLog");
        QTest::addColumn<bool>("conversionEnabled");
        QTest::newRow("both modules") << true << true << QStringList() << true;
        QTest::newRow("neither module, both named in order")
            << false << false << QStringList{DecoderLine, CompressorLine} << false;
        // A loaded decoder alone is not enough: Button3 needs both modules, and the log names just
        // the one that is missing.
        QTest::newRow("compressor missing blocks conversion too")
            << true << false << QStringList{CompressorLine} << false;
        QTest::newRow("decoder missing") << false << true << QStringList{DecoderLine} << false;
    }

    // The form loads its modules while it is constructed, so the log and the button can be checked
    // without showing the window or running an event loop.
    void startUp() {
        QFETCH(bool, withDecoder);
        QFETCH(bool, withCompressor);
        QFETCH(QStringList, expectedLog);
        QFETCH(bool, conversionEnabled);
        ProgramFolder folder(withDecoder, withCompressor);
        ScriptedInteraction person;
        ui::TForm1 form(person, folder.path());
        QCOMPARE(logLines(form), expectedLog);
        QCOMPARE(control<QPushButton>(form, "Button3")->isEnabled(), conversionEnabled);

        // The pickers still work without the modules.
        person.chooseFile(QString::fromStdString(folder.file("a.wav")));
        control<QPushButton>(form, "Button1")->click();
        // Exactly one line is added by the pick, whatever was logged before: with both modules the
        // count goes from 0 to 1, with neither from 2 to 3.
        QCOMPARE(logLines(form).size(), expectedLog.size() + 1);
        form.close();
    }

    // Looks at the modules after close() but before the form is destroyed, so it is closing itself
    // that has to free them, not the destructor.
    void closingFreesTheCompressorThenTheDecoder() {
        ProgramFolder folder;
        ScriptedInteraction person;
        auto form = std::make_unique<ui::TForm1>(person, folder.path());
        form->show();
        // Start-up and showing the window must not have freed anything, or the order checked below
        // would mean little.
        QVERIFY(freedModules.isEmpty());
        QVERIFY(form->close());
        // The whole list is compared, so a module freed twice, or a further one freed through the
        // wrapper, fails as well as a wrong order.
        QCOMPARE(freedModules,
                 (QStringList{QStringLiteral("libIMAMgr.so"), QStringLiteral("libaudiere.so")}));
        for (const char* name : {"libIMAMgr.so", "libaudiere.so"}) {
            const std::string path = folder.file(name);
            // RTLD_NOLOAD loads nothing and gives a handle just when the library is still
            // resident. A null result therefore shows that no reference to the module was left
            // over, which the recorded dlclose call alone would not prove.
            QVERIFY2(dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD) == nullptr, name);
        }
    }

    void logShowsALineBreakAsTwoLines() {
        ProgramFolder folder;
        ScriptedInteraction person;
        ui::TForm1 form(person, folder.path());
        // LogLine takes no window; the line reaches the memo of the form that is alive. The pair
        // \r\n must count as one break, because treating each character as a break would put an
        // empty line between the two parts and make four lines instead of three.
        LogLine("Warning: first\r\nsecond");
        LogLine("third");
        QCOMPARE(logLines(form), (QStringList{QStringLiteral("Warning: first"),
                                              QStringLiteral("second"), QStringLiteral("third")}));
        form.close();
    }

    void openAndSaveDialogsOfferTheirFilters() {
        ProgramFolder folder;
        ScriptedInteraction person;
        ui::TForm1 form(person, folder.path());
        // Answers are queued before the clicks, and each dialog takes the next one in order. Two
        // cancels serve one open and one save dialog.
        person.cancelDialog();
        person.cancelDialog();
        control<QPushButton>(form, "Button1")->click();
        control<QPushButton>(form, "Button4")->click();
        QCOMPARE(person.openedDialogs.size(), 2u);

        const test::OpenedDialog& open = person.openedDialogs[0];
        QCOMPARE(open.mode, ui::FileDialogState::Mode::Open);
        // The order is part of the contract, since the chosen filter is remembered by position: 0
        // is the MP3 entry and 4 is the entry for all audio.
        QCOMPARE(open.nameFilters, (QStringList{
                                       QStringLiteral("MPEG 1 Layer-3 Audio File (*.mp3)"),
                                       QStringLiteral("WAVE Form Audio Format (*.wav)"),
                                       QStringLiteral("OGG Audio File (*.ogg)"),
                                       QStringLiteral("Pulse-Code Modulation (*.PCM)"),
                                       QStringLiteral("All audio (*.mp3 *.wav *.ogg *.oga *.opus "
                                                      "*.flac *.aiff *.aif *.aifc *.pcm)"),
                                   }));
        QCOMPARE(open.filterIndex, 0);
        QVERIFY(open.fileName.isEmpty());

        const test::OpenedDialog& save = person.openedDialogs[1];
        QCOMPARE(save.mode, ui::FileDialogState::Mode::Save);
        QCOMPARE(save.nameFilters, QStringList{QStringLiteral("XA Audio File (*.XA)")});
        // The suffix is held without its dot.
        QCOMPARE(save.defaultSuffix, QStringLiteral("XA"));
        form.close();
    }

    void pathPickersFillTheirEditsAndLog() {
        ProgramFolder folder;
        ScriptedInteraction person;
        ui::TForm1 form(person, folder.path());
        auto* edit1 = control<QLineEdit>(form, "Edit1");

        // Choosing Audio 1 twice replaces the path and logs twice; a chosen
        // path is taken without looking at the disk.
        person.chooseFile(QStringLiteral("/music/first song.mp3"));
        // The second argument is the filter position the person leaves the dialog with; 1 stands
        // for the WAVE entry.
        person.chooseFile(QStringLiteral("/music/live/second.wav"), 1);
        control<QPushButton>(form, "Button1")->click();
        control<QPushButton>(form, "Button1")->click();
        QCOMPARE(edit1->text(), QStringLiteral("/music/live/second.wav"));

        // The open dialog is shared: Audio 2's opening starts at Audio 1's
        // last file name and filter entry.
        person.chooseFile(QStringLiteral("/music/third.ogg"), 2);
        control<QPushButton>(form, "Button2")->click();
        // openedDialogs holds the state a dialog was opened with, before its answer was applied.
        // That is why the entry for Audio 2 shows Audio 1's file here and not third.ogg.
        QCOMPARE(person.openedDialogs.back().fileName, QStringLiteral("/music/live/second.wav"));
        QCOMPARE(person.openedDialogs.back().filterIndex, 1);
        QCOMPARE(control<QLineEdit>(form, "Edit2")->text(), QStringLiteral("/music/third.ogg"));
        // Opening the dialog once more is the way to see what Audio 2 left behind, and cancelling
        // it keeps the path and the log as they were.
        person.cancelDialog();
        control<QPushButton>(form, "Button1")->click();
        QCOMPARE(person.openedDialogs.back().fileName, QStringLiteral("/music/third.ogg"));
        QCOMPARE(person.openedDialogs.back().filterIndex, 2);

        person.chooseFile(QStringLiteral("/games/music/stream.XA"));
        control<QPushButton>(form, "Button4")->click();
        QCOMPARE(control<QLineEdit>(form, "Edit3")->text(),
                 QStringLiteral("/games/music/stream.XA"));

        // Audio 1 is logged as track 0 and Audio 2 as track 1, both by file name, while the XA
        // line gives the full path. Four lines for five dialogs show that the cancelled one logged
        // nothing.
        QCOMPARE(logLines(form), (QStringList{
                                     QStringLiteral("Track #0: Using first song.mp3"),
                                     QStringLiteral("Track #0: Using second.wav"),
                                     QStringLiteral("Track #1: Using third.ogg"),
                                     QStringLiteral("XA: Output set to /games/music/stream.XA"),
                                 }));
        form.close();
    }

    // Audio 2, and only Audio 2, can be taken back: the Delete key in Edit2
    // or "Clear" in its context menu.
    void audio2IsClearedByDeleteOrItsContextMenu() {
        ProgramFolder folder;
        ScriptedInteraction person;
        ui::TForm1 form(person, folder.path());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        auto* edit1 = control<QLineEdit>(form, "Edit1");
        auto* edit2 = control<QLineEdit>(form, "Edit2");
        auto* edit3 = control<QLineEdit>(form, "Edit3");
        person.chooseFile(QStringLiteral("/music/a.mp3"));
        person.chooseFile(QStringLiteral("/music/b.mp3"));
        person.chooseFile(QStringLiteral("/out/c.XA"));
        for (const char* name : {"Button1", "Button2", "Button4"}) {
            control<QPushButton>(form, name)->click();
        }

        // Delete goes to the two other edits first. If either reacted, its path would be gone in
        // the checks below, or an extra line would appear in the full log compared at the end.
        QTest::keyClick(edit1, Qt::Key_Delete);
        QTest::keyClick(edit3, Qt::Key_Delete);
        QTest::keyClick(edit2, Qt::Key_Delete);
        QCOMPARE(edit2->text(), QString());
        QCOMPARE(edit1->text(), QStringLiteral("/music/a.mp3"));
        QCOMPARE(edit3->text(), QStringLiteral("/out/c.XA"));
        QCOMPARE(logLines(form).last(), QStringLiteral("Track #1: Cleared"));

        // The context menu: "Clear" is offered only while there is a path.
        const auto openMenuAndChoose = [edit2](bool choose) {
            bool clearEnabled = false;
            // The menu is expected to block inside sendEvent until it closes, so the answer is
            // queued beforehand and runs in the menu's own event loop. The reference to
            // clearEnabled depends on this too: the callback has to finish before the surrounding
            // lambda returns.
            QTimer::singleShot(0, [&clearEnabled, choose] {
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                // Inside this callback a failed check returns from the callback alone; Qt Test
                // still marks the test as failed.
                QVERIFY(menu != nullptr);
                auto* clear = menu->findChild<QAction*>(QStringLiteral("Clear1"));
                QVERIFY(clear != nullptr);
                QCOMPARE(clear->text(), QStringLiteral("Clear"));
                // Read before the trigger, since clearing the path may disable the action again.
                clearEnabled = clear->isEnabled();
                if (choose && clearEnabled) {
                    clear->trigger();
                }
                // Closing the menu is what lets sendEvent below return, also when nothing was
                // chosen.
                menu->close();
            });
            // The event carries the same point twice, in Edit2's coordinates and on the screen, as
            // a real right click would.
            QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(4, 4),
                                    edit2->mapToGlobal(QPoint(4, 4)));
            QApplication::sendEvent(edit2, &event);
            return clearEnabled;
        };
        // Delete has just emptied Edit2, so the entry must be disabled; after the next pick it
        // must be enabled.
        QVERIFY(!openMenuAndChoose(false));
        person.chooseFile(QStringLiteral("/music/d.ogg"));
        control<QPushButton>(form, "Button2")->click();
        QVERIFY(openMenuAndChoose(true));
        QCOMPARE(edit2->text(), QString());
        QCOMPARE(logLines(form), (QStringList{
                                     QStringLiteral("Track #0: Using a.mp3"),
                                     QStringLiteral("Track #1: Using b.mp3"),
                                     QStringLiteral("XA: Output set to /out/c.XA"),
                                     QStringLiteral("Track #1: Cleared"),
                                     QStringLiteral("Track #1: Using d.ogg"),
                                     QStringLiteral("Track #1: Cleared"),
                                 }));
        form.close();
    }

    void cancelChangesNothing() {
        ProgramFolder folder;
        ScriptedInteraction person;
        ui::TForm1 form(person, folder.path());
        person.chooseFile(QStringLiteral("/music/a.mp3"));
        person.chooseFile(QStringLiteral("/music/b.mp3"));
        person.chooseFile(QStringLiteral("/out/c.XA"));
        for (const char* name : {"Button1", "Button2", "Button4"}) {
            control<QPushButton>(form, name)->click();
        }
        // Taken after the three picks, so the comparison below covers just what the cancelled
        // dialogs did.
        const QStringList logBefore = logLines(form);
        for (const char* name : {"Button1", "Button2", "Button4"}) {
            person.cancelDialog();
            control<QPushButton>(form, name)->click();
        }
        QCOMPARE(control<QLineEdit>(form, "Edit1")->text(), QStringLiteral("/music/a.mp3"));
        QCOMPARE(control<QLineEdit>(form, "Edit2")->text(), QStringLiteral("/music/b.mp3"));
        QCOMPARE(control<QLineEdit>(form, "Edit3")->text(), QStringLiteral("/out/c.XA"));
        QCOMPARE(logLines(form), logBefore);
        // The open dialog shared by both audio buttons also keeps its last accepted file, b.mp3
        // from Audio 2. The XA path is not there because Button4 has a dialog of its own.
        QCOMPARE(QString::fromStdString(form.controller().OpenDialog1.fileName),
                 QStringLiteral("/music/b.mp3"));
        form.close();
    }

    void creditLabelsOpenTheirPagesQuietly() {
        ProgramFolder folder;
        ScriptedInteraction person;
        ui::TForm1 form(person, folder.path());
        form.show();
        // Clicked from left to right as they stand in the window, which fixes the order of the
        // pages below. The scripted person records each page instead of starting a browser.
        for (const char* name : {"Label3", "Label2", "Label4"}) {
            QTest::mouseClick(control<QLabel>(form, name), Qt::LeftButton);
        }
        QCOMPARE(person.openedPages.size(), 3u);
        // The host is compared and the rest of the address is left free to change.
        QCOMPARE(person.openedPages[0].host(), QStringLiteral("libsndfile.github.io"));
        QCOMPARE(person.openedPages[1].host(), QStringLiteral("doc.qt.io"));
        QCOMPARE(person.openedPages[2].host(), QStringLiteral("id3.org"));
        QVERIFY(logLines(form).isEmpty());
        QVERIFY(person.messages.empty());
        form.close();
    }

    // Qt's own dialog, as the program shows it: the save dialog adds ".XA" to
    // a bare name and takes an existing file without asking.
    void saveDialogAddsTheExtensionAndAsksNothing() {
        test::TempFolder folder;
        // The file has to exist beforehand, or accepting old.XA would give Qt no reason to ask
        // about replacing it.
        test::writeFileBytes(folder.file("old.XA"), {1});
        ui::QtUserInteraction qtInteraction;
        ui::FileDialogState save;
        save.mode = ui::FileDialogState::Mode::Save;
        // Descriptions and patterns alternate, separated by bars; Qt's dialog is expected to show
        // the description as its filter name.
        save.filter = "XA Audio File (*.XA)|*.XA";
        save.defaultExtension = "XA";

        const auto answerWith = [](const QString& path) {
            // executeFileDialog blocks until the dialog is closed, so the answer is queued first
            // and runs inside the dialog's event loop. Called afterwards, it would come too late
            // and the test would hang.
            QTimer::singleShot(0, [path] {
                auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                QVERIFY(dialog != nullptr);
                QCOMPARE(dialog->selectedNameFilter(), QStringLiteral("XA Audio File (*.XA)"));
                dialog->selectFile(path);
                // QFileDialog makes accept() protected, while QDialog has it public. The cast gets
                // past that, and as the method is virtual QFileDialog's own version still runs,
                // including its handling of the suffix and of existing files.
                static_cast<QDialog*>(dialog)->accept();
            });
        };
        answerWith(QString::fromStdString(folder.file("song")));
        QVERIFY(qtInteraction.executeFileDialog(save));
        QCOMPARE(QString::fromStdString(save.fileName),
                 QString::fromStdString(folder.file("song.XA")));

        answerWith(QString::fromStdString(folder.file("old.XA")));
        // The same state is used again, so it starts from song.XA; the new choice must replace
        // that name.
        QVERIFY(qtInteraction.executeFileDialog(save));
        QCOMPARE(QString::fromStdString(save.fileName),
                 QString::fromStdString(folder.file("old.XA")));
        QVERIFY(QApplication::activeModalWidget() == nullptr);
    }

    // The window's "All audio" entry lists every kind the window takes, FLAC
    // and AIFF too, in any case, and nothing else.
    void allAudioEntryListsEveryKindTaken() {
        test::TempFolder folder;
        // Three of the five names should be listed: a.flac, B.AIFF and c.mp3. The text file and
        // the XA file are there to be left out.
        for (const char* name : {"a.flac", "B.AIFF", "c.mp3", "notes.txt", "old.XA"}) {
            test::writeFileBytes(folder.file(name), {1});
        }
        ProgramFolder program;
        ScriptedInteraction person;
        ui::TForm1 form(person, program.path());
        // A copy of the form's real dialog state, so the filter is the one the program uses, while
        // the changes below leave the controller alone.
        ui::FileDialogState open = form.controller().OpenDialog1;
        // Positions start at 0, so 4 is the fifth entry, the one for all audio.
        open.filterIndex = 4;
        // Naming an existing file opens the dialog in the folder under test and lets it be
        // accepted without a further selection.
        open.fileName = folder.file("a.flac");
        form.close();

        ui::QtUserInteraction qtInteraction;
        QStringList listed;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog != nullptr);
            QVERIFY(dialog->selectedNameFilter().startsWith(QStringLiteral("All audio (")));
            // This is the object name of the list inside Qt's own dialog. A native platform dialog
            // has no such child, so the check depends on Qt's dialog being used.
            auto* list = dialog->findChild<QListView*>(QStringLiteral("listView"));
            QVERIFY(list != nullptr);
            // The file model fills in the background, so the count is polled while events are
            // processed. The loop below may then rely on three rows being there.
            QTRY_COMPARE(list->model()->rowCount(list->rootIndex()), 3);
            for (int row = 0; row < 3; ++row) {
                listed << list->model()->index(row, 0, list->rootIndex()).data().toString();
            }
            static_cast<QDialog*>(dialog)->accept();
        });
        QVERIFY(qtInteraction.executeFileDialog(open));
        // The model's order is not under test. Ignoring case gives a, B, c; a plain sort would put
        // B.AIFF first.
        listed.sort(Qt::CaseInsensitive);
        QCOMPARE(listed, (QStringList{QStringLiteral("a.flac"), QStringLiteral("B.AIFF"),
                                      QStringLiteral("c.mp3")}));
        QCOMPARE(open.filterIndex, 4);
    }

    // Qt's own open dialog starts at the remembered file and filter entry,
    // and the lower-case pattern also lists upper-case names.
    void openDialogStartsWhereItEnded() {
        test::TempFolder folder;
        test::writeFileBytes(folder.file("LOUD.WAV"), {1});
        test::writeFileBytes(folder.file("quiet.wav"), {1});
        test::writeFileBytes(folder.file("notes.txt"), {1});
        ui::QtUserInteraction qtInteraction;
        ui::FileDialogState open;
        open.filter =
            "MPEG 1 Layer-3 Audio File (*.mp3)|*.mp3|WAVE Form Audio Format (*.wav)|*.wav";
        // The filter string holds two pairs, so position 1 is the WAVE entry.
        open.filterIndex = 1;
        open.fileName = folder.file("quiet.wav");

        QStringList listed;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog != nullptr);
            QCOMPARE(dialog->selectedNameFilter(),
                     QStringLiteral("WAVE Form Audio Format (*.wav)"));
            // The remembered file must be selected already, as the dialog is accepted below
            // without choosing one.
            QCOMPARE(dialog->selectedFiles(),
                     QStringList{QString::fromStdString(folder.file("quiet.wav"))});
            auto* list = dialog->findChild<QListView*>(QStringLiteral("listView"));
            QVERIFY(list != nullptr);
            // LOUD.WAV and quiet.wav match, notes.txt does not. Polling gives the file model time
            // to read the folder.
            QTRY_COMPARE(list->model()->rowCount(list->rootIndex()), 2);
            for (int row = 0; row < 2; ++row) {
                listed << list->model()->index(row, 0, list->rootIndex()).data().toString();
            }
            static_cast<QDialog*>(dialog)->accept();
        });
        QVERIFY(qtInteraction.executeFileDialog(open));
        listed.sort();
        QCOMPARE(listed, (QStringList{QStringLiteral("LOUD.WAV"), QStringLiteral("quiet.wav")}));
        QCOMPARE(open.filterIndex, 1);
        // The dialog's history went into the test program's own settings.
        QVERIFY(QFileInfo::exists(
            QString::fromStdString(test::privateHome.configFolder() + "/QtProject.conf")));
    }

    // The log shows each new line, even after the person scrolled it back.
    void logFollowsAfterAScroll() {
        ProgramFolder folder;
        ScriptedInteraction person;
        ui::TForm1 form(person, folder.path());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // The memo is 89 pixels high and its font 11, so about eight lines fit at the very most;
        // forty are sure to overflow it and give the bar a range.
        for (int line = 0; line < 40; ++line) {
            LogLine("Track #0: line " + std::to_string(line));
        }
        QScrollBar* scrollBar = control<QPlainTextEdit>(form, "Memo1")->verticalScrollBar();
        QVERIFY(scrollBar->maximum() > 0);
        QCOMPARE(scrollBar->value(), scrollBar->maximum());
        // One turn of the wheel up.
        QWheelEvent wheel(QPointF(20, 20), QPointF(), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        // A scroll area takes wheel events through its viewport, so the event goes there. The
        // angle is in eighths of a degree: 120 is one notch of 15 degrees, and a positive value
        // scrolls up.
        QApplication::sendEvent(control<QPlainTextEdit>(form, "Memo1")->viewport(), &wheel);
        // Makes sure the wheel really moved the view; otherwise the last check would hold without
        // the log having to follow.
        QVERIFY(scrollBar->value() < scrollBar->maximum());
        LogLine("XA: Convertion done!");
        QCOMPARE(scrollBar->value(), scrollBar->maximum());
        form.close();
    }

    // The game and both boxes come back at the next start, from the user's
    // own settings, and nothing is written beside the program.
    void choicesAreKeptAcrossTwoStarts() {
        ProgramFolder folder;
        ScriptedInteraction person;
        {
            // Each start has its own scope, so one form is closed and destroyed before the next
            // reads the settings.
            ui::TForm1 form(person, folder.path());
            control<QRadioButton>(form, "RadioButton2")->click();
            control<QCheckBox>(form, "CheckBox1")->click();
            control<QCheckBox>(form, "CheckBox2")->click();
            form.close();
        }
        QVERIFY(QFileInfo::exists(QString::fromStdString(test::privateHome.configFolder() +
                                                         "/Veltrane/veltrane-gui.conf")));
        {
            ui::TForm1 form(person, folder.path());
            QVERIFY(!control<QRadioButton>(form, "RadioButton1")->isChecked());
            QVERIFY(control<QRadioButton>(form, "RadioButton2")->isChecked());
            QVERIFY(control<QCheckBox>(form, "CheckBox1")->isChecked());
            QVERIFY(control<QCheckBox>(form, "CheckBox2")->isChecked());
            // The second start changes the game and one box and leaves CheckBox2 alone. The third
            // start thus shows that a box switched off is stored as off, and that an untouched
            // choice survives being saved again.
            control<QRadioButton>(form, "RadioButton1")->click();
            control<QCheckBox>(form, "CheckBox1")->click();
            form.close();
        }
        ui::TForm1 form(person, folder.path());
        QVERIFY(control<QRadioButton>(form, "RadioButton1")->isChecked());
        QVERIFY(!control<QCheckBox>(form, "CheckBox1")->isChecked());
        QVERIFY(control<QCheckBox>(form, "CheckBox2")->isChecked());
        form.close();
        // Checked after the last close, when all three forms have had their chance to write
        // something into the program's folder.
        QCOMPARE(folder.otherFiles(), std::vector<std::string>());
    }

    // --help and --version answer without a display and open no window; a
    // wrong option is refused with the usage status.
    void helpAndVersionNeedNoDisplay() {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        // The xcb platform cannot start without a display, so a program that created its GUI
        // application before answering would fail here. Setting it also replaces an offscreen
        // platform inherited from this test's environment.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        const QString program = QString::fromStdString(test::builtProgramFolder() + "veltrane-gui");
        // The expected output is a prefix of standard output, so the rest of the usage text and
        // the version number may change. The second row shows that -h is honoured even after a
        // file name.
        const struct {
            QStringList arguments;
            int status;
            QString output;
        } rows[] = {
            {{QStringLiteral("--help")},
             0,
             QStringLiteral("Usage: veltrane-gui [AUDIO1 [AUDIO2]] [-o XA]")},
            {{QStringLiteral("song.mp3"), QStringLiteral("-h")}, 0, QStringLiteral("Usage: ")},
            {{QStringLiteral("--version")}, 0, QStringLiteral("veltrane-gui ")},
        };
        for (const auto& row : rows) {
            QProcess process;
            process.setProcessEnvironment(environment);
            process.start(program, row.arguments);
            // False after 30 seconds, and also when the program could not be started at all.
            QVERIFY(process.waitForFinished(30000));
            // Checked before the exit code, which has meaning only for a process that ended
            // normally.
            QCOMPARE(process.exitStatus(), QProcess::NormalExit);
            QCOMPARE(process.exitCode(), row.status);
            QVERIFY2(QString::fromUtf8(process.readAllStandardOutput()).startsWith(row.output),
                     qPrintable(row.arguments.join(u' ')));
        }
        // Refusals are tested on the parser directly, without starting the program: one unknown
        // option, and one -o that lacks its value.
        QCOMPARE(ui::parseGuiCommandLine({"--bogus"}).action, ui::GuiCommandLine::Action::Refuse);
        QCOMPARE(ui::parseGuiCommandLine({"a.wav", "-o"}).action,
                 ui::GuiCommandLine::Action::Refuse);
        // Covers the joined form of the option and the -- marker, after which -a.wav counts as a
        // file name despite its dash.
        const ui::GuiCommandLine line = ui::parseGuiCommandLine({"--output=x.xa", "--", "-a.wav"});
        QCOMPARE(line.xaPath, std::string("x.xa"));
        QCOMPARE(line.audioPaths, std::vector<std::string>{"-a.wav"});
    }
};

// Supplies main() with the QApplication that initTestCase reaches through qApp. The moc file has
// to be included below it because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
