// The person's side of the window, answered through Qt's own dialogs.
#pragma once

#include "UserInteraction.h"

namespace veltrane::ui {

class QtUserInteraction : public UserInteraction {
public:
    bool executeFileDialog(QWidget* parent, FileDialogState& dialog) override;
    void showMessage(QWidget* parent, const QString& title, const QString& text,
                     MessageIcon icon) override;
    void openWebPage(const QUrl& page) override;
};

} // namespace veltrane::ui
