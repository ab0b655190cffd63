#include "ui/qt/Unit1.h"
#include "ui_Unit1.h"

#include "ui/controller/ApplicationInfo.h"

#include "platform/FileSystem.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollBar>

namespace veltrane::ui {

namespace {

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

// The local files a drag carries, as UTF-8 paths; empty when it carries
// anything else (text, a web address) as well or instead.
std::vector<std::string> droppedFiles(const QMimeData* data) {
    std::vector<std::string> paths;
    if (data == nullptr || !data->hasUrls()) {
        return paths;
    }
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile()) {
            return {};
        }
        paths.push_back(url.toLocalFile().toUtf8().toStdString());
    }
    return paths;
}

} // namespace

std::string TForm1::defaultProgramFolder() {
    return platform::programFolder();
}

TForm1::TForm1(UserInteraction& interaction, std::string programFolder, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::TForm1>()) {
    ui->setupUi(this);
    setWindowTitle(QString::fromLatin1(FormCaption));
    setFont(windowFont());
    setFixedSize(518, 315);

    for (QLabel* label : {ui->Label2, ui->Label3, ui->Label4}) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, Qt::blue);
        label->setPalette(palette);
        label->installEventFilter(this);
    }
    // Read-only edits and the log stay tab stops, so a path can be selected
    // and copied from the keyboard.
    for (QWidget* widget : {static_cast<QWidget*>(ui->Edit1), static_cast<QWidget*>(ui->Edit2),
                            static_cast<QWidget*>(ui->Edit3), static_cast<QWidget*>(ui->Memo1)}) {
        widget->setFocusPolicy(Qt::StrongFocus);
    }
    ui->Memo1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Every drop reaches the form, which asks the controller; the edits and
    // the log would otherwise take a dragged text themselves.
    setAcceptDrops(true);
    for (QWidget* widget : {static_cast<QWidget*>(ui->Edit1), static_cast<QWidget*>(ui->Edit2),
                            static_cast<QWidget*>(ui->Edit3), static_cast<QWidget*>(ui->Memo1)}) {
        widget->setAcceptDrops(false);
    }
    // Audio 2 is the one path that may be taken back: Delete or "Clear".
    ui->Edit2->installEventFilter(this);
    ui->Edit2->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ui->Edit2, &QWidget::customContextMenuRequested, this, &TForm1::showEdit2Menu);
    // The XA file's original, kept beside it by a conversion, can be put back.
    ui->Edit3->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ui->Edit3, &QWidget::customContextMenuRequested, this, &TForm1::showEdit3Menu);

    connect(ui->Button1, &QAbstractButton::clicked, this, &TForm1::Button1Click);
    connect(ui->Button2, &QAbstractButton::clicked, this, &TForm1::Button2Click);
    connect(ui->Button3, &QAbstractButton::clicked, this, &TForm1::Button3Click);
    connect(ui->Button4, &QAbstractButton::clicked, this, &TForm1::Button4Click);

    FormView& view = *this;
    controller_ = std::make_unique<FormController>(view, interaction, std::move(programFolder));
    controller_->rememberChoicesIn(choices_);
    controller_->FormCreate();
}

TForm1::~TForm1() {
    // The controller waits for a running conversion, which may still post
    // to this window until it ends.
    controller_.reset();
}

void TForm1::closeEvent(QCloseEvent* event) {
    if (!controller_->FormCloseQuery()) {
        event->ignore();
        return;
    }
    controller_->FormClose();
    event->accept();
}

void TForm1::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && controller_->isConverting()) {
        controller_->StopConversion();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    if (controller_->acceptsDrops() && !droppedFiles(event->mimeData()).empty()) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void TForm1::dragMoveEvent(QDragMoveEvent* event) {
    if (controller_->acceptsDrops()) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void TForm1::dropEvent(QDropEvent* event) {
    const std::vector<std::string> paths = droppedFiles(event->mimeData());
    if (paths.empty()) {
        event->ignore();
        return;
    }
    controller_->FilesDropped(dropTargetAt(event->position().toPoint()), paths);
    event->acceptProposedAction();
}

DropTarget TForm1::dropTargetAt(const QPoint& position) const {
    const QWidget* widget = childAt(position);
    while (widget != nullptr && widget->parentWidget() != this) {
        widget = widget->parentWidget();
    }
    if (widget == ui->Button1 || widget == ui->Edit1) {
        return DropTarget::Audio1;
    }
    if (widget == ui->Button2 || widget == ui->Edit2) {
        return DropTarget::Audio2;
    }
    if (widget == ui->Button4 || widget == ui->Edit3) {
        return DropTarget::XA;
    }
    return DropTarget::Elsewhere;
}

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

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui->Edit2 && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        controller_->ClearAudio2();
        return true;
    }
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const auto* label = qobject_cast<QLabel*>(watched);
        if (label != nullptr && mouse->button() == Qt::LeftButton &&
            label->rect().contains(mouse->position().toPoint())) {
            if (label == ui->Label2) {
                Label2Click();
            } else if (label == ui->Label3) {
                Label3Click();
            } else if (label == ui->Label4) {
                Label4Click();
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TForm1::showEdit2Menu(const QPoint& position) {
    const std::unique_ptr<QMenu> menu(ui->Edit2->createStandardContextMenu());
    menu->setObjectName(QStringLiteral("Edit2Menu"));
    menu->addSeparator();
    QAction* clear = menu->addAction(QStringLiteral("Clear"), this, &TForm1::Clear1Click);
    clear->setObjectName(QStringLiteral("Clear1"));
    clear->setEnabled(controller_->canClearAudio2());
    menu->exec(ui->Edit2->mapToGlobal(position));
}

void TForm1::showEdit3Menu(const QPoint& position) {
    const std::unique_ptr<QMenu> menu(ui->Edit3->createStandardContextMenu());
    menu->setObjectName(QStringLiteral("Edit3Menu"));
    menu->addSeparator();
    QAction* restore =
        menu->addAction(QStringLiteral("Restore original"), this, &TForm1::Restore1Click);
    restore->setObjectName(QStringLiteral("Restore1"));
    restore->setEnabled(controller_->canRestoreOriginal());
    menu->exec(ui->Edit3->mapToGlobal(position));
}

QWidget* TForm1::widgetOf(FormControl control) const {
    switch (control) {
    case FormControl::Button1:
        return ui->Button1;
    case FormControl::Edit1:
        return ui->Edit1;
    case FormControl::Button2:
        return ui->Button2;
    case FormControl::Edit2:
        return ui->Edit2;
    case FormControl::Button4:
        return ui->Button4;
    case FormControl::Edit3:
        return ui->Edit3;
    case FormControl::RadioButton1:
        return ui->RadioButton1;
    case FormControl::RadioButton2:
        return ui->RadioButton2;
    case FormControl::CheckBox1:
        return ui->CheckBox1;
    case FormControl::CheckBox2:
        return ui->CheckBox2;
    case FormControl::Button3:
        return ui->Button3;
    }
    return nullptr;
}

QLineEdit* TForm1::editOf(FormControl edit) const {
    return qobject_cast<QLineEdit*>(widgetOf(edit));
}

std::string TForm1::text(FormControl edit) const {
    return editOf(edit)->text().toUtf8().toStdString();
}

void TForm1::setText(FormControl edit, const std::string& text) {
    editOf(edit)->setText(QString::fromUtf8(text));
}

bool TForm1::isChecked(FormControl button) const {
    return qobject_cast<QAbstractButton*>(widgetOf(button))->isChecked();
}

void TForm1::setChecked(FormControl button, bool checked) {
    qobject_cast<QAbstractButton*>(widgetOf(button))->setChecked(checked);
}

void TForm1::showProgress(std::optional<int> percent) {
    setWindowTitle(QString::fromUtf8(progressCaption(percent)));
}

void TForm1::setEnabled(FormControl control, bool enabled) {
    widgetOf(control)->setEnabled(enabled);
}

void TForm1::appendLogLine(const std::string& text) {
    QString line = QString::fromUtf8(text);
    line.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    ui->Memo1->appendPlainText(line);
    // The new line is shown wherever the person had scrolled to (the log has
    // no scroll bars to come back with).
    QScrollBar* scrollBar = ui->Memo1->verticalScrollBar();
    scrollBar->setValue(scrollBar->maximum());
}

void TForm1::closeForm() {
    close();
}

void TForm1::postToWindowThread(std::function<void()> task) {
    // Queued calls to one receiver run in the order posted, and are dropped
    // when the window is destroyed first.
    QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
}

} // namespace veltrane::ui
