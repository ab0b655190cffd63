// Shared pieces of the window tests: a program folder of its own for each
// window, and access to the window's controls by their designer names.
#pragma once

#include "ProgramFolder.h"

#include <QPlainTextEdit>
#include <QStringList>
#include <QWidget>


namespace veltrane::test {

template <typename Widget> Widget* control(QWidget& form, const char* name) {
    return form.findChild<Widget*>(QString::fromLatin1(name));
}

inline QStringList logLines(QWidget& form) {
    const QString text = control<QPlainTextEdit>(form, "Memo1")->toPlainText();
    return text.isEmpty() ? QStringList() : text.split(u'\n');
}

} // namespace veltrane::test
