// Everything the form asks of the person in front of it: file dialogs,
// message boxes and the hand-off of a web page to the browser. The form talks
// to this interface only, so that a test can answer in the person's place.
#pragma once

#include "ui/controller/FileDialogState.h"

#include <string>

namespace veltrane::ui {

// The icon of a message box: MB_ICONWARNING (0x30) or MB_ICONERROR (0x10).
enum class MessageIcon { Warning, Error };

// Implemented once per toolkit. Called on the window's thread only; each
// dialog and box is modal and owned by the main window. Texts are UTF-8.
class UserInteraction {
public:
    virtual ~UserInteraction() = default;

    // Shows the dialog modally. When the person accepts, the chosen full path
    // and filter entry are stored in dialog and the result is true; a cancel
    // leaves dialog as it was and gives false.
    virtual bool executeFileDialog(FileDialogState& dialog) = 0;

    // A modal box with an OK button. A "\r\n" in text is a line break.
    virtual void showMessage(const std::string& title, const std::string& text,
                             MessageIcon icon) = 0;

    // A modal question with Yes and No buttons (MB_YESNO | MB_ICONQUESTION),
    // No the default; true for Yes.
    virtual bool askYesNo(const std::string& title, const std::string& text) = 0;

    // Opens the page in the person's browser; whether that worked is not reported.
    virtual void openWebPage(const std::string& address) = 0;
};

} // namespace veltrane::ui
