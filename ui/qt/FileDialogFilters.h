// A form's file dialog filter as Qt's dialog takes it.
#pragma once

#include <QString>
#include <QStringList>

namespace veltrane::ui {

// Turns a "description|pattern|description|pattern" list into dialog entries.
// The description is kept as the person sees it; the pattern is added in
// parentheses only when the description does not already end with it. Several
// patterns of one entry, separated by ';' as Win32 takes them, are separated
// by blanks as Qt takes them.
QStringList nameFiltersFromList(const QString& filterList);

} // namespace veltrane::ui
