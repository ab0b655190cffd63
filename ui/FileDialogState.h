// The state that one file dialog of the form keeps between openings.
#pragma once

#include <QString>
#include <QStringList>

namespace veltrane::ui {

// One file dialog of the form: what it offers and what it kept from its last
// use. It lives as long as the window, so each opening starts where the last
// accepted one ended.
struct FileDialogState {
    enum class Mode { Open, Save };
    Mode mode = Mode::Open;
    QStringList nameFilters; // "Description (*.ext)" entries, in the order offered
    int filterIndex = 0;     // the entry preselected at the next opening
    QString fileName;        // the full path chosen last; empty before the first choice
    QString defaultSuffix;   // added, without its dot, to a name typed without one
};

// Turns a "description|pattern|description|pattern" list into dialog entries.
// The description is kept as the person sees it; the pattern is added in
// parentheses only when the description does not already end with it.
QStringList nameFiltersFromList(const QString& filterList);

} // namespace veltrane::ui
