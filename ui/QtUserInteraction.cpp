/*
 * Answers the form's requests with modal Qt dialogs and the desktop's own handler for web
 * addresses. A file dialog is filled from its FileDialogState and writes back only when accepted,
 * so cancelling leaves the last path and filter as they were.
 */
#include "QtUserInteraction.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>

namespace veltrane::ui {

bool QtUserInteraction::executeFileDialog(QWidget* parent, FileDialogState& state) {
    QFileDialog dialog(parent);
    // Qt's own dialog on every desktop: it honours the preselected entry and
    // file name, and matches "*.mp3" against "SONG.MP3" as well.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (state.mode == FileDialogState::Mode::Save) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // The conversion replaces an existing file without asking.
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
    }
    dialog.setNameFilters(state.nameFilters);
    // value() gives an empty string, not a failure, for an index outside the list.
    dialog.selectNameFilter(state.nameFilters.value(state.filterIndex));
    dialog.setDefaultSuffix(state.defaultSuffix);
    if (!state.fileName.isEmpty()) {
        dialog.selectFile(state.fileName);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return false;
    }
    state.fileName = dialog.selectedFiles().constFirst();
    // indexOf gives -1 when the chosen filter is not in the list; the index then falls back to 0,
    // the first entry.
    state.filterIndex =
        std::max<qsizetype>(0, state.nameFilters.indexOf(dialog.selectedNameFilter()));
    return true;
}

void QtUserInteraction::showMessage(QWidget* parent, const QString& title, const QString& text,
                                    MessageIcon icon) {
    // Every icon other than Warning is shown as critical.
    QMessageBox box(icon == MessageIcon::Warning ? QMessageBox::Warning : QMessageBox::Critical,
                    title, text, QMessageBox::Ok, parent);
    box.exec();
}

void QtUserInteraction::openWebPage(const QUrl& page) {
    QDesktopServices::openUrl(page);
}

} // namespace veltrane::ui
