// The main window drawn with plain Win32 controls: a thin view that hands
// every event to the form controller and shows what it decides.
#pragma once

#include "ui/win32/FormLayout.h"
#include "ui/win32/RegistryChoiceStore.h"

#include "ui/controller/FormController.h"
#include "ui/controller/FormView.h"

#include "platform/windows/Win32Api.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

struct ITaskbarList3;

namespace veltrane::win32 {

class MainWindow final : public ui::FormView {
public:
    // Creates the application's window (its taskbar button, titled with the
    // application title) and the form, hidden and centred on the desktop,
    // then runs the controller's start-up. programFolder ends in the separator.
    // The dialogs and boxes of interaction belong to handle() once it exists.
    // Throws std::system_error when Windows makes no window (no desktop).
    // The game and the check boxes are kept under settingsKey in
    // HKEY_CURRENT_USER; a test gives a key of its own.
    MainWindow(HINSTANCE instance, ui::UserInteraction& interaction, std::string programFolder,
               std::wstring settingsKey = DefaultSettingsKey);
    ~MainWindow() override;
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    void show(int showCommand);
    // Dispatches messages until the form has closed; the result is the exit code.
    static int runMessageLoop(HWND form);

    HWND handle() const { return form_; }
    HWND applicationHandle() const { return application_; }
    HWND control(int id) const { return GetDlgItem(form_, id); }
    ui::FormController& controller() { return *controller_; }

    // FormView
    std::string text(ui::FormControl edit) const override;
    void setText(ui::FormControl edit, const std::string& text) override;
    bool isChecked(ui::FormControl button) const override;
    void setChecked(ui::FormControl button, bool checked) override;
    void showProgress(std::optional<int> percent) override;
    void setEnabled(ui::FormControl control, bool enabled) override;
    void appendLogLine(const std::string& text) override;
    void closeForm() override;
    void postToWindowThread(std::function<void()> task) override;

private:
    static LRESULT CALLBACK formProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK applicationProc(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam);
    static LRESULT CALLBACK edit2Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                      UINT_PTR id, DWORD_PTR data);
    static LRESULT CALLBACK edit3Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                      UINT_PTR id, DWORD_PTR data);
    static LRESULT CALLBACK memoProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                     UINT_PTR id, DWORD_PTR data);
    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);

    void createControls();
    // Places the controls and sets the fonts for the current DPI.
    void applyDpi();
    int scaled(int pixelsAt96Dpi) const {
        return MulDiv(pixelsAt96Dpi, static_cast<int>(dpi_), 96);
    }
    void onCommand(int id, int notification);
    // Files dropped from Explorer (WM_DROPFILES): handed to the controller
    // with the control they landed on.
    void onDropFiles(HDROP drop);
    ui::DropTarget dropTargetAt(POINT clientPoint) const;
    // The context menu of Edit2 (with "Clear") or Edit3 (with "Restore
    // original").
    void showEditMenu(int editId, POINT screenPoint);
    bool isLink(HWND control) const;
    // Runs an event handler; nothing it raises may unwind through Windows' frames.
    void handle(const std::function<void()>& handler);
    void drainPostedTasks();
    // The taskbar button's own progress bar, where the shell offers one.
    void showTaskbarProgress(std::optional<int> percent);

    ui::UserInteraction& interaction_;
    HWND application_ = nullptr;
    HWND form_ = nullptr;
    HWND lastFocus_ = nullptr;
    UINT dpi_ = 96;
    HFONT font_ = nullptr;
    HFONT linkFont_ = nullptr;
    HBRUSH editBackground_ = nullptr;
    HCURSOR handCursor_ = nullptr;
    RegistryChoiceStore choices_;
    bool comInitialized_ = false;
    bool taskbarTried_ = false;
    ITaskbarList3* taskbar_ = nullptr;
    std::unique_ptr<ui::FormController> controller_;
};

// The id of a designer control in the form, or 0.
int controlId(ui::FormControl control);

} // namespace veltrane::win32
