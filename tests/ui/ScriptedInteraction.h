// The person in front of the window, played by a test: file dialogs answer
// from a script, and every box and page hand-off is recorded.
#pragma once

#include "UserInteraction.h"

#include <QStringList>

#include <deque>
#include <optional>
#include <vector>

namespace veltrane::test {

struct ShownMessage {
    QString title;
    QString text;
    ui::MessageIcon icon;
};

class ScriptedInteraction : public ui::UserInteraction {
public:
    // The next dialog is accepted with this path and filter entry.
    void chooseFile(const QString& path, int filterIndex = 0) {
        answers_.push_back(Answer{path, filterIndex});
    }
    // The next dialog is cancelled.
    void cancelDialog() { answers_.push_back(std::nullopt); }

    // What each dialog showed when it opened.
    std::vector<ui::FileDialogState> openedDialogs;
    std::vector<ShownMessage> messages;
    std::vector<QUrl> openedPages;

    bool executeFileDialog(QWidget*, ui::FileDialogState& dialog) override {
        openedDialogs.push_back(dialog);
        if (answers_.empty()) {
            return false;
        }
        const std::optional<Answer> answer = answers_.front();
        answers_.pop_front();
        if (!answer) {
            return false;
        }
        dialog.fileName = answer->path;
        dialog.filterIndex = answer->filterIndex;
        return true;
    }

    void showMessage(QWidget*, const QString& title, const QString& text,
                     ui::MessageIcon icon) override {
        messages.push_back(ShownMessage{title, text, icon});
    }

    void openWebPage(const QUrl& page) override { openedPages.push_back(page); }

private:
    struct Answer {
        QString path;
        int filterIndex;
    };
    std::deque<std::optional<Answer>> answers_;
};

} // namespace veltrane::test
