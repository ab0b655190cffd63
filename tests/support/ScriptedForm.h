// The window and the person around a form controller, played by a test: the
// view keeps the controls' state in plain values and runs what is posted to
// "the window's thread" (the test's own) when the test says so; the person
// answers dialogs from a script and records every box and page. For test
// programs that link the form controller: its tests and the Win32 window's.
#pragma once

#include "ui/controller/FormView.h"
#include "ui/controller/UserInteraction.h"

#include "tests/support/ProgramFolder.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace veltrane::test {

struct ShownMessage {
    std::string title;
    std::string text;
    ui::MessageIcon icon;
};

class ScriptedView : public ui::FormView {
public:
    std::map<ui::FormControl, std::string> texts;
    std::set<ui::FormControl> checked;
    std::set<ui::FormControl> disabled;
    std::vector<std::string> log;                  // as Memo1 shows it, one entry per line
    std::vector<std::optional<int>> progressShown; // each showProgress, in order
    // How many messages the person had seen at each closeForm.
    std::vector<std::size_t> closeRequests;
    const std::vector<ShownMessage>* messagesSeen = nullptr;

    // A radio button as the person clicks it: the other one is cleared.
    void select(ui::FormControl radioButton) {
        checked.erase(ui::FormControl::RadioButton1);
        checked.erase(ui::FormControl::RadioButton2);
        checked.insert(radioButton);
    }
    bool isEnabled(ui::FormControl control) const { return disabled.count(control) == 0; }

    std::string text(ui::FormControl edit) const override {
        const auto found = texts.find(edit);
        return found == texts.end() ? std::string() : found->second;
    }
    void setText(ui::FormControl edit, const std::string& text) override { texts[edit] = text; }
    bool isChecked(ui::FormControl button) const override { return checked.count(button) != 0; }
    void setChecked(ui::FormControl button, bool check) override {
        if (check &&
            (button == ui::FormControl::RadioButton1 || button == ui::FormControl::RadioButton2)) {
            select(button);
        } else if (check) {
            checked.insert(button);
        } else {
            checked.erase(button);
        }
    }
    void showProgress(std::optional<int> percent) override { progressShown.push_back(percent); }
    void setEnabled(ui::FormControl control, bool enabled) override {
        if (enabled) {
            disabled.erase(control);
        } else {
            disabled.insert(control);
        }
    }
    void appendLogLine(const std::string& text) override {
        std::size_t start = 0;
        for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos;
             start = end + 2) {
            log.push_back(text.substr(start, end - start));
        }
        log.push_back(text.substr(start));
    }
    void closeForm() override {
        closeRequests.push_back(messagesSeen != nullptr ? messagesSeen->size() : 0);
    }
    void postToWindowThread(std::function<void()> task) override {
        const std::lock_guard lock(mutex_);
        posted_.push_back(std::move(task));
        arrived_.notify_all();
    }

    // Runs what has been posted so far, in order, on the calling thread.
    void runPosted() {
        for (;;) {
            std::function<void()> task;
            {
                const std::lock_guard lock(mutex_);
                if (posted_.empty()) {
                    return;
                }
                task = std::move(posted_.front());
                posted_.pop_front();
            }
            task();
        }
    }
    // Runs posted tasks as they arrive until done() holds; false when a
    // minute passes first.
    bool runPostedUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!done()) {
            {
                std::unique_lock lock(mutex_);
                if (!arrived_.wait_until(lock, deadline, [this] { return !posted_.empty(); })) {
                    return false;
                }
            }
            runPosted();
        }
        return true;
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<std::function<void()>> posted_;
};

class ScriptedInteraction : public ui::UserInteraction {
public:
    // The next dialog is accepted with this path and filter entry.
    void chooseFile(const std::string& path, int filterIndex = 0) {
        answers_.push_back(Answer{path, filterIndex});
    }

    std::vector<ui::FileDialogState> openedDialogs; // as each opened
    std::vector<ShownMessage> messages;
    std::vector<std::string> openedPages;
    // The questions asked, and the answer to each (Yes unless told).
    std::vector<std::string> questions;
    bool answerYes = true;
    // Runs when a question is asked, before it is answered (the window's
    // events go on under a modal box).
    std::function<void()> whileAsking;

    bool executeFileDialog(ui::FileDialogState& dialog) override {
        openedDialogs.push_back(dialog);
        if (answers_.empty()) {
            return false;
        }
        const Answer answer = answers_.front();
        answers_.pop_front();
        dialog.fileName = answer.path;
        dialog.filterIndex = answer.filterIndex;
        return true;
    }
    void showMessage(const std::string& title, const std::string& text,
                     ui::MessageIcon icon) override {
        messages.push_back(ShownMessage{title, text, icon});
    }
    void openWebPage(const std::string& address) override { openedPages.push_back(address); }
    bool askYesNo(const std::string&, const std::string& text) override {
        questions.push_back(text);
        if (whileAsking) {
            whileAsking();
        }
        return answerYes;
    }

private:
    struct Answer {
        std::string path;
        int filterIndex;
    };
    std::deque<Answer> answers_;
};

} // namespace veltrane::test
