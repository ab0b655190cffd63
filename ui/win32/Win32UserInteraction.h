// The person's side of the Win32 window: the common open and save dialogs,
// message boxes and the shell's "open" for web pages.
#pragma once

#include "ui/controller/UserInteraction.h"

#include "platform/windows/Win32Api.h"

#include <string>
#include <vector>

namespace veltrane::win32 {

class Win32UserInteraction : public ui::UserInteraction {
public:
    // The window that owns every dialog and box (none before the form exists).
    void setOwner(HWND owner) { owner_ = owner; }
    HWND owner() const { return owner_; }

    bool executeFileDialog(ui::FileDialogState& dialog) override;
    void showMessage(const std::string& title, const std::string& text,
                     ui::MessageIcon icon) override;
    bool askYesNo(const std::string& title, const std::string& text) override;
    void openWebPage(const std::string& address) override;

private:
    HWND owner_ = nullptr;
};

// A "Description|pattern|..." filter as the common dialogs take it: every '|'
// a NUL, and a second NUL at the end.
std::wstring win32Filter(const std::string& filter);

} // namespace veltrane::win32
