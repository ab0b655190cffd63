#include "ui/qt/QtUserInteraction.h"

#include "ui/qt/FileDialogFilters.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

namespace veltrane::ui {

bool QtUserInteraction::executeFileDialog(FileDialogState& state) {
    QFileDialog dialog(owner_);
    // Qt's own dialog on every desktop: it honours the preselected entry and
    // file name, and matches "*.mp3" against "SONG.MP3" as well.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (state.mode == FileDialogState::Mode::Save) {
        // The XA file is usually a new one.
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // The conversion replaces an existing file without asking.
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    } else {
        // An input must be there: a typed name of no file is not taken.
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
    }
    const QStringList nameFilters = nameFiltersFromList(QString::fromUtf8(state.filter));
    dialog.setNameFilters(nameFilters);
    dialog.selectNameFilter(nameFilters.value(state.filterIndex));
    dialog.setDefaultSuffix(QString::fromUtf8(state.defaultExtension));
    if (!state.fileName.empty()) {
        dialog.selectFile(QString::fromUtf8(state.fileName));
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return false;
    }
    state.fileName = dialog.selectedFiles().constFirst().toUtf8().toStdString();
    state.filterIndex =
        static_cast<int>(std::max<qsizetype>(0, nameFilters.indexOf(dialog.selectedNameFilter())));
    return true;
}

void QtUserInteraction::showMessage(const std::string& title, const std::string& text,
                                    MessageIcon icon) {
    QMessageBox box(icon == MessageIcon::Warning ? QMessageBox::Warning : QMessageBox::Critical,
                    QString::fromUtf8(title), QString::fromUtf8(text), QMessageBox::Ok, owner_);
    box.exec();
}

bool QtUserInteraction::askYesNo(const std::string& title, const std::string& text) {
    QMessageBox box(QMessageBox::Question, QString::fromUtf8(title), QString::fromUtf8(text),
                    QMessageBox::Yes | QMessageBox::No, owner_);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void QtUserInteraction::openWebPage(const std::string& address) {
    QDesktopServices::openUrl(QUrl(QString::fromUtf8(address)));
}

} // namespace veltrane::ui
