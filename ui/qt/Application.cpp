#include "ui/qt/Application.h"

#include "ui/qt/ClassicMetricsStyle.h"
#include "ui/qt/Unit1.h"

#include "platform/Termination.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QSocketNotifier>
#include <QStyleFactory>
#include <QWidget>

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane::ui {

namespace {

constexpr std::string_view VersionBlockParts[] = {
    "FileDescription=", VersionInfo::FileDescription, "\n", //
    "FileVersion=",     VersionInfo::FileVersion,     "\n", //
    "ProductVersion=",  VersionInfo::ProductVersion,  "\n", //
    "ProductName=",     VersionInfo::ProductName,     "\n", //
    "InternalName=",    VersionInfo::InternalName,    "\n", //
    "LegalCopyright=",  VersionInfo::LegalCopyright,  "\n",
};

constexpr std::size_t versionBlockLength() {
    std::size_t length = 0;
    for (const std::string_view part : VersionBlockParts) {
        length += part.size();
    }
    return length;
}

constexpr std::array<char, versionBlockLength() + 1> makeVersionBlock() {
    std::array<char, versionBlockLength() + 1> block{};
    std::size_t position = 0;
    for (const std::string_view part : VersionBlockParts) {
        for (const char character : part) {
            block[position++] = character;
        }
    }
    return block;
}

// The version block as text in a section of its own of the program file, the
// nearest Linux has to a version resource: `readelf -p .veltrane.version`.
[[gnu::used, gnu::section(".veltrane.version")]] constexpr auto VersionBlock = makeVersionBlock();

} // namespace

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

void closeOnEndRequest(TForm1& window) {
    const int requests = platform::watchEndRequests();
    if (requests < 0) {
        return;
    }
    auto* const notifier = new QSocketNotifier(requests, QSocketNotifier::Read, &window);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window, requests] {
        platform::takeEndRequest(requests);
        window.controller().EndRequested();
        window.close();
    });
}

void takeCommandLine(TForm1& form, const GuiCommandLine& line) {
    const auto absolute = [](const std::string& path) {
        return QFileInfo(QString::fromUtf8(path)).absoluteFilePath().toUtf8().toStdString();
    };
    std::vector<std::string> audioPaths;
    for (const std::string& path : line.audioPaths) {
        audioPaths.push_back(absolute(path));
    }
    form.controller().TakeCommandLine(audioPaths,
                                      line.xaPath.empty() ? std::string() : absolute(line.xaPath));
}

} // namespace veltrane::ui
