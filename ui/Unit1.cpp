/*
 * Runs the conversion form, from picking files to starting the conversion. Button and label clicks
 * go through runHandler, which turns a standard exception into a message. The dialogs put the
 * chosen paths into the edits; Button3Click reads them back from there, copies the inputs into the
 * program folder, runs the conversion on the copies and then deletes them. The modules are loaded
 * at the end of construction and unloaded when the window closes; if one fails to load, Button3 is
 * disabled.
 */
#include "Unit1.h"
#include "ui_Unit1.h"

#include "Application.h"
#include "TID3v2.h"

#include "Audiere.h"
#include "ConversionRun.h"
#include "FileSystem.h"
#include "IMAHeader.h"

#include <QCloseEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QUrl>

#include <cstdio>

namespace veltrane::ui {

// The settings of the current request, kept at namespace scope. Button3Click fills them from the
// controls and passes them to the run, so their values outlast the request.
std::string XAPath;
std::string StagedTrack0;
std::string StagedTrack1;
bool CompressAudio = false;
TGame Game = gmDriv3r;

namespace {

// Descriptions and patterns alternate, and filterIndex counts the pairs: 0 preselects the mp3
// entry, 3 the PCM one.
const QString AudioFilter = QStringLiteral(
    "MPEG 1 Layer-3 Audio File (*.mp3)|*.mp3|WAVE Form Audio Format (*.wav)|*.wav|OGG Audio File "
    "(*.ogg)|*.ogg|Pulse-Code Modulation (*.PCM)|*.pcm");
const QString XAFilter = QStringLiteral("XA Audio File (*.XA)|*.XA");

// The pages behind the credit labels.
const QUrl DecoderPage(QStringLiteral("https://libsndfile.github.io/libsndfile/"));
const QUrl ToolkitPage(QStringLiteral("https://doc.qt.io/qt-6/qtwidgets-index.html"));
const QUrl TagFormatPage(QStringLiteral("https://id3.org/"));

// The window's font: an Arial-metric sans at the 11-pixel height of an
// 8-point dialog font, which the fixed control sizes are made for. Full
// hinting keeps each glyph on whole pixels, crisp at this size, and the
// captions within the widths they were given.
QFont windowFont() {
    QFont font(QStringLiteral("Liberation Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    font.setHintingPreference(QFont::PreferFullHinting);
    return font;
}

// Paths are held in the local 8-bit encoding once they leave the widgets. Text going back to the
// log or a message is decoded with fromLocal8Bit, so the two conversions must stay a pair.
std::string toLocalPath(const QString& text) {
    return text.toLocal8Bit().toStdString();
}

} // namespace

// Only '/' separates folders. A path without one is returned whole, and a path that ends in one
// gives an empty name.
std::string fileNamePart(const std::string& path) {
    const std::size_t separator = path.rfind('/');
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

// The extension with its dot, in the case it was written. Searching the file name alone keeps a
// dot in a folder from counting: "/a.b/song" gives an empty string, "/a/song.old.mp3" gives
// ".mp3".
std::string extensionOf(const std::string& path) {
    const std::string fileName = fileNamePart(path);
    const std::size_t dot = fileName.rfind('.');
    return dot == std::string::npos ? std::string() : fileName.substr(dot);
}

std::string TForm1::defaultProgramFolder() {
    return platform::programFolder();
}

// The widgets exist only after setupUi, so everything that touches them follows it. FormCreate
// comes last because it may log and disable Button3.
TForm1::TForm1(UserInteraction& interaction, std::string programFolder, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::TForm1>()), interaction_(interaction),
      programFolder_(std::move(programFolder)),
      logSink_([this](const std::string& text) { appendLogLine(text); }),
      conversionRun_(&ConvertToXA) {
    ui->setupUi(this);
    setFont(windowFont());
    setFixedSize(518, 315);

    for (QLabel* label : {ui->Label2, ui->Label3, ui->Label4}) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, Qt::blue);
        label->setPalette(palette);
        // A QLabel has no clicked signal, so eventFilter recognises the clicks instead.
        label->installEventFilter(this);
    }
    // Read-only edits and the log stay tab stops, so a path can be selected
    // and copied from the keyboard.
    for (QWidget* widget : {static_cast<QWidget*>(ui->Edit1), static_cast<QWidget*>(ui->Edit2),
                            static_cast<QWidget*>(ui->Edit3), static_cast<QWidget*>(ui->Memo1)}) {
        widget->setFocusPolicy(Qt::StrongFocus);
    }
    ui->Memo1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

    OpenDialog1.mode = FileDialogState::Mode::Open;
    OpenDialog1.nameFilters = nameFiltersFromList(AudioFilter);
    SaveDialog1.mode = FileDialogState::Mode::Save;
    SaveDialog1.nameFilters = nameFiltersFromList(XAFilter);
    SaveDialog1.defaultSuffix = QStringLiteral("XA");

    // Connects a button to its handler through runHandler. A button connected directly would let
    // an exception escape into Qt's event loop, which does not support that.
    const auto connectClick = [this](QAbstractButton* button, void (TForm1::*handler)()) {
        connect(button, &QAbstractButton::clicked, this, [this, handler] { runHandler(handler); });
    };
    connectClick(ui->Button1, &TForm1::Button1Click);
    connectClick(ui->Button2, &TForm1::Button2Click);
    connectClick(ui->Button3, &TForm1::Button3Click);
    connectClick(ui->Button4, &TForm1::Button4Click);

    FormCreate();
}

TForm1::~TForm1() = default;

// Catches std::exception and what derives from it; anything else thrown passes through.
void TForm1::runHandler(void (TForm1::*handler)()) {
    try {
        (this->*handler)();
    } catch (const std::exception& error) {
        HandleException(interaction_, error);
    }
}

void TForm1::appendLogLine(const std::string& text) {
    QString line = QString::fromLocal8Bit(text);
    line.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    ui->Memo1->appendPlainText(line);
}

void TForm1::FormCreate() {
    const auto reportMissing = [this](const char* moduleName) {
        char line[512];
        // snprintf cuts a line that would not fit, so a long module name cannot overrun the
        // buffer.
        std::snprintf(line, sizeof line, "Error: Cannot load required library \"%s\".", moduleName);
        LogLine(line);
        ui->Button3->setEnabled(false);
    };
    // Both are tried, so that the log names every module that is missing.
    if (!LoadAudiere(programFolder_)) {
        reportMissing(AudiereModuleName);
    }
    if (!LoadIMAManager(programFolder_)) {
        reportMissing(IMAManagerModuleName);
    }
}

// Unloads in the reverse of the order in which FormCreate loads.
void TForm1::FormClose() {
    UnloadIMAManager();
    UnloadAudiere();
}

void TForm1::closeEvent(QCloseEvent* event) {
    FormClose();
    event->accept();
}

// Centres the window on its first showing only, so a later one leaves it where the person moved
// it. The frame's rectangle is used because move() places the frame, title bar included, not the
// client area.
void TForm1::showEvent(QShowEvent* event) {
    if (!centredOnce_) {
        centredOnce_ = true;
        if (const QScreen* desktop = screen()) {
            QRect frame = frameGeometry();
            frame.moveCenter(desktop->geometry().center());
            move(frame.topLeft());
        }
    }
    QWidget::showEvent(event);
}

// Counts a left-button release inside the label as a click. Qt sends the release to the widget
// that was pressed, so dragging off the label before letting go cancels the click. A handled
// release stops here; every other event takes the normal path.
bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const auto* label = qobject_cast<QLabel*>(watched);
        if (label != nullptr && mouse->button() == Qt::LeftButton &&
            label->rect().contains(mouse->position().toPoint())) {
            if (label == ui->Label2) {
                runHandler(&TForm1::Label2Click);
            } else if (label == ui->Label3) {
                runHandler(&TForm1::Label3Click);
            } else if (label == ui->Label4) {
                runHandler(&TForm1::Label4Click);
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Shared by the three path buttons. Cancelling changes neither the edit nor the log. On acceptance
// the edit gets the full path, while the log gets either that or just the file name.
void TForm1::pickPath(FileDialogState& dialog, QLineEdit* edit, const QString& logPrefix,
                      bool logFileNameOnly) {
    if (!interaction_.executeFileDialog(this, dialog)) {
        return;
    }
    edit->setText(dialog.fileName);
    const std::string path = toLocalPath(dialog.fileName);
    LogLine(logPrefix.toStdString() + (logFileNameOnly ? fileNamePart(path) : path));
}

void TForm1::Button1Click() {
    pickPath(OpenDialog1, ui->Edit1, QStringLiteral("Track #0: Using "), true);
}

// Shares OpenDialog1 with Button1Click, so choosing one track opens at the file and filter last
// accepted for either.
void TForm1::Button2Click() {
    pickPath(OpenDialog1, ui->Edit2, QStringLiteral("Track #1: Using "), true);
}

void TForm1::Button4Click() {
    pickPath(SaveDialog1, ui->Edit3, QStringLiteral("XA: Output set to "), false);
}

void TForm1::Label3Click() {
    interaction_.openWebPage(DecoderPage);
}
void TForm1::Label2Click() {
    interaction_.openWebPage(ToolkitPage);
}
void TForm1::Label4Click() {
    interaction_.openWebPage(TagFormatPage);
}

void TForm1::showRequestMessage(const QString& text, MessageIcon icon) {
    interaction_.showMessage(this, windowTitle(), text, icon);
}

bool TForm1::IsFolderWritable(const std::string& folder) {
    // A fresh unique name, never a fixed one: nothing that stands in the
    // folder is touched, and two programs probing at once do not collide.
    const std::optional<std::string> probePath = platform::createUniqueFile(folder, "DA", ".tmp");
    // Both steps must succeed: a folder where a file can be created but not deleted counts as not
    // writable, since the staged copies have to be removed again.
    return probePath && platform::deleteFile(*probePath);
}

// Copies an input to its staged path and returns true once the copy is ready. The copy function
// returns a reason only on failure; the person is then told and the caller must give up the
// request.
bool TForm1::stageInput(const std::string& sourcePath, const std::string& stagedPath,
                        TID3v2& tagRemover) {
    // A file already at the staged path is never converted in place of the
    // input: it may be a copy left by an earlier request or a file of the user's.
    if (const std::optional<std::string> reason =
            platform::copyFileNoReplace(sourcePath, stagedPath)) {
        showRequestMessage(QStringLiteral("Can't copy ") + QString::fromLocal8Bit(sourcePath) +
                               QStringLiteral(" to ") + QString::fromLocal8Bit(stagedPath) +
                               QStringLiteral(": ") + QString::fromLocal8Bit(*reason) +
                               QStringLiteral("."),
                           MessageIcon::Error);
        return false;
    }
    if (extensionOf(sourcePath) == ".mp3") {
        // Works on the copy, so the person's own file keeps its tag.
        tagRemover.StripID3v2Tag(stagedPath);
    }
    return true;
}

// Handles one conversion request from start to end. The folder is probed first, then the controls
// are read and checked, and nothing is staged until every check has passed.
void TForm1::Button3Click() {
    const std::string& folder = programFolder_;
    if (!IsFolderWritable(folder)) {
        showRequestMessage(QStringLiteral("Can't write to ") + QString::fromLocal8Bit(folder) +
                               QStringLiteral(".\r\n\r\nPlease check folder permitions."),
                           MessageIcon::Error);
        return;
    }
    // Released however the request ends, an error from the run included.
    const auto tagRemover = std::make_unique<TID3v2>();

    XAPath = toLocalPath(ui->Edit3->text());
    // With neither button checked Game keeps its earlier value, but such a request is refused
    // below.
    if (ui->RadioButton1->isChecked()) {
        Game = gmDriv3r;
    }
    if (ui->RadioButton2->isChecked()) {
        Game = gmDriverParallelLines;
    }
    CompressAudio = ui->CheckBox1->isChecked();

    const std::string audio1 = toLocalPath(ui->Edit1->text());
    const std::string audio2 = toLocalPath(ui->Edit2->text());
    // Stays null when the request is acceptable. The checks form one chain, so only the first
    // failure is reported: an empty form names Audio 1 and nothing else.
    const char* refusal = nullptr;
    if (audio1.empty()) {
        refusal = "Load at least Audio 1. Audio 2 is optional.";
    } else if (!platform::fileExists(audio1)) {
        refusal = "Audio 1 Not Found!";
    } else if (!audio2.empty() && !platform::fileExists(audio2)) {
        refusal = "Audio 2 Not Found!";
    } else if (XAPath.empty()) {
        refusal = "Please set a path to save the XA file.";
    } else if (!ui->RadioButton1->isChecked() && !ui->RadioButton2->isChecked()) {
        refusal = "Select a game first.";
    }
    if (refusal != nullptr) {
        showRequestMessage(QString::fromLatin1(refusal), MessageIcon::Warning);
        return;
    }

    // The folder ends in '/', so a staged path holds "//temp"; the run
    // receives and quotes it in that form, and the system reads it as one '/'.
    const std::string staged0 = folder + "/temp" + extensionOf(audio1);
    if (!stageInput(audio1, staged0, *tagRemover)) {
        return;
    }
    StagedTrack0 = staged0;
    const bool hasAudio2 = platform::fileExists(audio2);
    if (hasAudio2) {
        // The different base name keeps the copies apart when both inputs share an extension:
        // temp.wav and temp1.wav.
        const std::string staged1 = folder + "/temp1" + extensionOf(audio2);
        if (!stageInput(audio2, staged1, *tagRemover)) {
            // The first copy belongs to this request and must go, or the next one with the same
            // extension would fail to stage over it. The file at the second path is left alone, as
            // it may not be ours.
            platform::deleteFile(staged0);
            return;
        }
        StagedTrack1 = staged1;
    }

    // The copies are deleted right after this call, so the run must be finished with them when it
    // returns.
    conversionRun_(XAPath, StagedTrack0, StagedTrack1, CompressAudio, Game);

    platform::deleteFile(staged0);
    if (hasAudio2) {
        platform::deleteFile(StagedTrack1);
    }
}

} // namespace veltrane::ui
