// Shared pieces of the window tests: a home of the test program's own, a
// program folder of its own for each window, and access to the window's
// controls by their designer names.
#pragma once

#include "tests/support/ProgramFolder.h"

#include <QPlainTextEdit>
#include <QSettings>
#include <QStringList>
#include <QWidget>

namespace veltrane::test {

// The test program's own home and configuration folders, set before the
// application starts (this is made before main runs) and removed at its end:
// the file dialogs' history and whatever else Qt keeps are written there,
// never into the settings of the user who runs the tests.
class PrivateHome {
public:
    PrivateHome() {
        for (const char* variable :
             {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
            const std::string path = folder_.file(variable);
            std::filesystem::create_directory(fsPath(path));
            qputenv(variable, QByteArray::fromStdString(path));
        }
    }
    // Where Qt's own settings (QtProject.conf) go.
    std::string configFolder() const { return folder_.file("XDG_CONFIG_HOME"); }

private:
    TempFolder folder_;
};
inline const PrivateHome privateHome;

// Forgets what a window of an earlier test remembered (the game and the
// check boxes), so that each window starts as the first one does.
inline void forgetRememberedChoices() {
    QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Veltrane"),
              QStringLiteral("veltrane-gui"))
        .clear();
}

template <typename Widget> Widget* control(QWidget& form, const char* name) {
    return form.findChild<Widget*>(QString::fromLatin1(name));
}

inline QStringList logLines(QWidget& form) {
    const QString text = control<QPlainTextEdit>(form, "Memo1")->toPlainText();
    return text.isEmpty() ? QStringList() : text.split(u'\n');
}

} // namespace veltrane::test
