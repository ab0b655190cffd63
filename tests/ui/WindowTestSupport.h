// Shared pieces of the window tests: a program folder of its own for each
// window, and access to the window's controls by their designer names.
#pragma once

#include "TestSupport.h"

#include "Audiere.h"
#include "IMAHeader.h"

#include <QPlainTextEdit>
#include <QStringList>
#include <QWidget>

#include <filesystem>

namespace veltrane::test {

// A temporary folder standing in for the program's folder, holding copies of
// the built modules that a window loads from it.
class ProgramFolder {
public:
    explicit ProgramFolder(bool withDecoder = true, bool withCompressor = true) {
        if (withDecoder) {
            copyModule(AudiereModuleName);
        }
        if (withCompressor) {
            copyModule(IMAManagerModuleName);
        }
    }
    const std::string& path() const { return folder_.path(); }
    std::string file(const std::string& name) const { return folder_.file(name); }
    // Every name in the folder, the modules left out.
    QStringList otherFiles() const {
        QStringList names;
        for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) {
            const std::string name = entry.path().filename().string();
            if (name != AudiereModuleName && name != IMAManagerModuleName) {
                names << QString::fromStdString(name);
            }
        }
        names.sort();
        return names;
    }

private:
    void copyModule(const char* fileName) {
        std::filesystem::copy_file(builtProgramFolder() + fileName, folder_.file(fileName));
    }
    TempFolder folder_;
};

template <typename Widget> Widget* control(QWidget& form, const char* name) {
    return form.findChild<Widget*>(QString::fromLatin1(name));
}

inline QStringList logLines(QWidget& form) {
    const QString text = control<QPlainTextEdit>(form, "Memo1")->toPlainText();
    return text.isEmpty() ? QStringList() : text.split(u'\n');
}

} // namespace veltrane::test
