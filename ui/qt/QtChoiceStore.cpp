/*
 * Keeps the chosen game and two on/off choices between runs as QSettings entries; save writes
 * under the same organisation, application and key names that load reads, so a change to one must
 * be made in both.
 */
#include "ui/qt/QtChoiceStore.h"

#include <QSettings>

namespace veltrane::ui {

RememberedChoices QtChoiceStore::load() {
    const QSettings stored(QSettings::NativeFormat, QSettings::UserScope,
                           QStringLiteral("Veltrane"), QStringLiteral("veltrane-gui"));
    RememberedChoices choices;
    // A missing entry reads as an empty string and, like an unknown word, matches neither name
    // below, so Game keeps its initial value.
    const QString game = stored.value(QStringLiteral("Form/Game")).toString();
    if (game == QLatin1String("driv3r")) {
        choices.Game = gmDriv3r;
    } else if (game == QLatin1String("dpl")) {
        choices.Game = gmDriverParallelLines;
    }
    choices.CompressAudio = stored.value(QStringLiteral("Form/CompressAudio"), false).toBool();
    choices.KeepPitch = stored.value(QStringLiteral("Form/KeepPitch"), false).toBool();
    return choices;
}

void QtChoiceStore::save(const RememberedChoices& choices) {
    QSettings stored(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Veltrane"),
                     QStringLiteral("veltrane-gui"));
    if (choices.Game) {
        stored.setValue(QStringLiteral("Form/Game"), *choices.Game == gmDriverParallelLines
                                                         ? QStringLiteral("dpl")
                                                         : QStringLiteral("driv3r"));
    } else {
        // With no game chosen, an entry left by an earlier save would otherwise come back at the
        // next load.
        stored.remove(QStringLiteral("Form/Game"));
    }
    stored.setValue(QStringLiteral("Form/CompressAudio"), choices.CompressAudio);
    stored.setValue(QStringLiteral("Form/KeepPitch"), choices.KeepPitch);
}

} // namespace veltrane::ui
