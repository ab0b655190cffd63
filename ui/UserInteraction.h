// Everything the window asks of the person in front of it: file dialogs,
// message boxes and the hand-off of a web page to the browser. The window
// talks to this interface only, so that a test can answer in the person's place.
#pragma once

#include "FileDialogState.h"

#include <QString>
#include <QUrl>

class QWidget;

namespace veltrane::ui {

enum class MessageIcon { Warning, Error };

class UserInteraction {
public:
    virtual ~UserInteraction() = default;

    // Shows the dialog modally. When the person accepts, the chosen full path
    // and filter entry are stored in dialog and the result is true; a cancel
    // leaves dialog as it was and gives false.
    virtual bool executeFileDialog(QWidget* parent, FileDialogState& dialog) = 0;

    // A modal box with an OK button.
    virtual void showMessage(QWidget* parent, const QString& title, const QString& text,
                             MessageIcon icon) = 0;

    // Opens the page in the person's browser; whether that worked is not reported.
    virtual void openWebPage(const QUrl& page) = 0;
};

} // namespace veltrane::ui
