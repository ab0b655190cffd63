// The window as the form controller sees it, whatever toolkit draws it.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace veltrane::ui {

// The form's controls that the controller reads, writes or enables, under
// their designer names.
enum class FormControl {
    Button1,      // "Audio 1 Path"
    Edit1,        // Audio 1's full path
    Button2,      // "Audio 2 Path"
    Edit2,        // Audio 2's full path, may be empty
    Button4,      // "Saved XA Path"
    Edit3,        // the XA file's full path
    RadioButton1, // "Driv3r"
    RadioButton2, // "Driver Parallel Lines"
    CheckBox1,    // "Compress Audio"
    CheckBox2,    // "Keep pitch"
    Button3,      // "Convert to XA"
};

// Implemented by each window (Qt, Win32). Every member but
// postToWindowThread is called on the window's thread only. Texts are UTF-8.
class FormView {
public:
    virtual ~FormView() = default;

    // The text of Edit1, Edit2 or Edit3.
    virtual std::string text(FormControl edit) const = 0;
    virtual void setText(FormControl edit, const std::string& text) = 0;
    // Whether RadioButton1, RadioButton2, CheckBox1 or CheckBox2 is checked.
    virtual bool isChecked(FormControl button) const = 0;
    // Checks or clears one of them, as a click would (a radio button checked
    // clears the other).
    virtual void setChecked(FormControl button, bool checked) = 0;
    // A run's progress, from 0 to 100, or none once the run has ended: the
    // caption shows progressCaption(percent) during a run and the form's
    // own caption otherwise; a window may show it elsewhere too (the
    // taskbar button).
    virtual void showProgress(std::optional<int> percent) = 0;
    virtual void setEnabled(FormControl control, bool enabled) = 0;
    // Appends one text to the log Memo1 as a new line; a "\r\n" inside the
    // text starts a second line.
    virtual void appendLogLine(const std::string& text) = 0;
    // Closes the window as its close box does: the view asks
    // FormController::FormCloseQuery again and, when it agrees, calls
    // FormController::FormClose and closes.
    virtual void closeForm() = 0;
    // Runs task later on the window's thread, after the tasks posted before
    // it. Called from any thread, the conversion's above all; it must not
    // wait for the window's thread. Tasks that arrive after the window is
    // gone may be dropped.
    virtual void postToWindowThread(std::function<void()> task) = 0;
};

} // namespace veltrane::ui
