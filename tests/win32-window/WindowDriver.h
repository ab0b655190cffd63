// Drives the Win32 window in the test's own process: its messages are pumped
// on the test's thread, its controls are clicked by their identifiers, and
// the person's answers come from a script.
#pragma once

#include "tests/support/ScriptedForm.h"
#include "ui/win32/MainWindow.h"
#include "ui/win32/WideText.h"

#include "platform/windows/Win32Api.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace veltrane::test {

// Dispatches what is queued for this thread, as the program's loop would.
inline void pumpMessages() {
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            continue; // a window of an earlier test closed
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// Pumps messages until done() holds; false when timeout passes first.
inline bool pumpUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        pumpMessages();
        if (done()) {
            return true;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

// The registry key, under HKEY_CURRENT_USER, where the tests' windows keep
// their choices instead of the program's own.
inline constexpr wchar_t TestSettingsKey[] = L"Software\\Veltrane Tests\\Window";

inline void forgetTestSettings() {
    RegDeleteTreeW(HKEY_CURRENT_USER, TestSettingsKey);
}

// The window with its person and program folder, shown and started up. It
// keeps its choices under the tests' own key, which is emptied first unless
// a test keeps what an earlier window saved.
class OpenWindow {
public:
    explicit OpenWindow(const ProgramFolder& folder, bool keepSettings = false)
        : window_((keepSettings ? void() : forgetTestSettings(),
                   std::make_unique<win32::MainWindow>(GetModuleHandleW(nullptr), person,
                                                       folder.path(), TestSettingsKey))) {
        window_->show(SW_SHOWNORMAL);
        pumpMessages();
    }

    ScriptedInteraction person;

    win32::MainWindow& window() { return *window_; }
    HWND form() const { return window_->handle(); }
    HWND control(int id) const { return GetDlgItem(window_->handle(), id); }

    // A click on a button as the mouse gives it; a disabled button ignores it.
    void click(int id) {
        SendMessageW(control(id), BM_CLICK, 0, 0);
        pumpMessages();
    }
    std::string text(int id) const { return win32::toUtf8(win32::windowText(control(id))); }
    bool enabled(int id) const { return IsWindowEnabled(control(id)) != FALSE; }

    // Memo1's lines, as it shows them.
    std::vector<std::string> log() const {
        const std::string text = this->text(win32::IdMemo1);
        std::vector<std::string> lines;
        if (text.empty()) {
            return lines;
        }
        std::size_t start = 0;
        for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos;
             start = end + 2) {
            lines.push_back(text.substr(start, end - start));
        }
        lines.push_back(text.substr(start));
        return lines;
    }

    // Waits for the run started by the last click to be handled to its end.
    bool waitForRun() {
        return pumpUntil([this] { return !window_->controller().isConverting(); });
    }

private:
    // The person outlives the window, which holds it.
    std::unique_ptr<win32::MainWindow> window_;
};

} // namespace veltrane::test
