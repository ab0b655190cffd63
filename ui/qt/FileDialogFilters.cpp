#include "ui/qt/FileDialogFilters.h"

namespace veltrane::ui {

QStringList nameFiltersFromList(const QString& filterList) {
    const QStringList parts = filterList.split(u'|');
    QStringList nameFilters;
    for (qsizetype index = 0; index + 1 < parts.size(); index += 2) {
        const QString& description = parts[index];
        const QString& pattern = parts[index + 1];
        // Qt reads the patterns from the parentheses at the end of an entry;
        // its own dialog matches them without regard to case.
        if (description.endsWith(u'(' + pattern + u')', Qt::CaseInsensitive)) {
            nameFilters << description;
        } else {
            nameFilters << description + QStringLiteral(" (") + pattern + u')';
        }
    }
    return nameFilters;
}

} // namespace veltrane::ui
