// The person in front of the window, played by a test: file dialogs answer
// from a script, and every box and page hand-off is recorded, in Qt's types
// as the window shows them.
#pragma once

#include "ui/controller/UserInteraction.h"
#include "ui/qt/FileDialogFilters.h"

#include <QStringList>
#include <QUrl>

#include <deque>
#include <optional>
#include <vector>

namespace veltrane::test {

struct ShownMessage {
    QString title;
    QString text;
    ui::MessageIcon icon;
};

// A file dialog as it opened: the entries as Qt's dialog lists them.
struct OpenedDialog {
    ui::FileDialogState::Mode mode;
    QStringList nameFilters;
    int filterIndex;
    QString fileName;
    QString defaultSuffix;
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
    std::vector<OpenedDialog> openedDialogs;
    std::vector<ShownMessage> messages;
    std::vector<QUrl> openedPages;
    // The questions asked, and the answer to each (Yes unless told).
    QStringList questions;
    bool answerYes = true;

    bool executeFileDialog(ui::FileDialogState& dialog) override {
        openedDialogs.push_back(
            OpenedDialog{dialog.mode, ui::nameFiltersFromList(QString::fromUtf8(dialog.filter)),
                         dialog.filterIndex, QString::fromUtf8(dialog.fileName),
                         QString::fromUtf8(dialog.defaultExtension)});
        if (answers_.empty()) {
            return false;
        }
        const std::optional<Answer> answer = answers_.front();
        answers_.pop_front();
        if (!answer) {
            return false;
        }
        dialog.fileName = answer->path.toUtf8().toStdString();
        dialog.filterIndex = answer->filterIndex;
        return true;
    }

    void showMessage(const std::string& title, const std::string& text,
                     ui::MessageIcon icon) override {
        messages.push_back(ShownMessage{QString::fromUtf8(title), QString::fromUtf8(text), icon});
    }

    bool askYesNo(const std::string&, const std::string& text) override {
        questions.push_back(QString::fromUtf8(text));
        return answerYes;
    }

    void openWebPage(const std::string& address) override {
        openedPages.push_back(QUrl(QString::fromUtf8(address)));
    }

private:
    struct Answer {
        QString path;
        int filterIndex;
    };
    std::deque<std::optional<Answer>> answers_;
};

} // namespace veltrane::test
