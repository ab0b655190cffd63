#include "Application.h"

#include "ClassicMetricsStyle.h"
#include "UserInteraction.h"

#include <QApplication>
#include <QIcon>
#include <QStyleFactory>

namespace veltrane::ui {

void setUpApplication(QApplication& application) {
    // The title goes in as the application name, not as a display name: on X11
    // Qt appends a display name to every window title that does not already
    // end in it, and the window's caption must show exactly as it is.
    // applicationDisplayName() falls back to this name.
    QApplication::setApplicationName(QString::fromLatin1(ApplicationTitle));
    QApplication::setApplicationVersion(QString::fromLatin1(VersionInfo::FileVersion));
    QGuiApplication::setDesktopFileName(QStringLiteral("veltrane-gui"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/veltrane/veltrane-gui.png")));
    application.setStyle(new ClassicMetricsStyle(QStyleFactory::create(QStringLiteral("Fusion"))));
}

QString exceptionMessageText(const QString& errorText) {
    return errorText.endsWith(u'.') ? errorText : errorText + u'.';
}

void HandleException(UserInteraction& interaction, const std::exception& error) {
    interaction.showMessage(nullptr, QString::fromLatin1(ApplicationTitle),
                            exceptionMessageText(QString::fromLocal8Bit(error.what())),
                            MessageIcon::Error);
}

} // namespace veltrane::ui
