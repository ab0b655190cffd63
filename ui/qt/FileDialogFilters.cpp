#include "ui/qt/FileDialogFilters.h"

namespace veltrane::ui {

QStringList nameFiltersFromList(const QString& filterList) {
    const QStringList parts = filterList.split(u'|');
    QStringList nameFilters;
    for (qsizetype index = 0; index + 1 < parts.size(); index += 2) {
        // Qt reads the patterns from the parentheses at the end of an entry,
        // separated by blanks where a Win32 filter has ';'; its own dialog
        // matches them without regard to case.
        const QString description = QString(parts[index]).replace(u';', u' ');
        const QString pattern = QString(parts[index + 1]).replace(u';', u' ');
        if (description.endsWith(u'(' + pattern + u')', Qt::CaseInsensitive)) {
            nameFilters << description;
        } else {
            nameFilters << description + QStringLiteral(" (") + pattern + u')';
        }
    }
    return nameFilters;
}

} // namespace veltrane::ui
