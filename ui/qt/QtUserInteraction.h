// The person's side of the window, answered through Qt's own dialogs.
#pragma once

#include "ui/controller/UserInteraction.h"

#include <QPointer>
#include <QWidget>

namespace veltrane::ui {

class QtUserInteraction : public UserInteraction {
public:
    // Dialogs and boxes are owned by, and shown over, the owner window once
    // one is set.
    void setOwner(QWidget* owner) { owner_ = owner; }

    bool executeFileDialog(FileDialogState& dialog) override;
    void showMessage(const std::string& title, const std::string& text, MessageIcon icon) override;
    bool askYesNo(const std::string& title, const std::string& text) override;
    void openWebPage(const std::string& address) override;

private:
    QPointer<QWidget> owner_;
};

} // namespace veltrane::ui
