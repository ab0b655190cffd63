// The program's entry: the command line, the application, its one window with
// the files it was handed, the event loop.
#include "ui/controller/GuiCommandLine.h"
#include "ui/qt/Application.h"
#include "ui/qt/QtUserInteraction.h"
#include "ui/qt/Unit1.h"

#include <QApplication>

#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

std::vector<std::string> argumentsOf(const QStringList& arguments) {
    std::vector<std::string> result;
    for (qsizetype index = 1; index < arguments.size(); ++index) {
        result.push_back(arguments[index].toUtf8().toStdString());
    }
    return result;
}

// --help and --version answer here, without a display; a refused command
// line says why. Empty: the window opens.
std::optional<int> answerWithoutWindow(const veltrane::ui::GuiCommandLine& line) {
    using Action = veltrane::ui::GuiCommandLine::Action;
    switch (line.action) {
    case Action::PrintHelp:
        std::cout << veltrane::ui::guiHelpText() << std::flush;
        return 0;
    case Action::PrintVersion:
        std::cout << veltrane::ui::guiVersionText() << std::flush;
        return 0;
    case Action::Refuse:
        std::cerr << "veltrane-gui: " << line.refusal
                  << "\nRun 'veltrane-gui --help' for the usage.\n";
        return veltrane::ui::GuiUsageStatus;
    case Action::OpenWindow:
        break;
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char* argv[]) {
    // Before the application exists, which needs a display: only --help and
    // --version are looked for, since Qt's own options are still there.
    for (int index = 1; index < argc; ++index) {
        const std::string argument = argv[index];
        if (argument == "--") {
            break;
        }
        if (argument == "-h" || argument == "--help" || argument == "--version") {
            return *answerWithoutWindow(veltrane::ui::parseGuiCommandLine({argument}));
        }
    }
    QApplication application(argc, argv);
    const veltrane::ui::GuiCommandLine line =
        veltrane::ui::parseGuiCommandLine(argumentsOf(QApplication::arguments()));
    if (const std::optional<int> status = answerWithoutWindow(line)) {
        return *status;
    }
    veltrane::ui::setUpApplication(application);
    veltrane::ui::QtUserInteraction interaction;
    veltrane::ui::TForm1 Form1(interaction);
    interaction.setOwner(&Form1);
    veltrane::ui::closeOnEndRequest(Form1);
    Form1.show();
    veltrane::ui::takeCommandLine(Form1, line);
    return application.exec();
}
