// The program's entry on Windows: the command line (files as "Open with"
// hands them over, --help and --version), the application's window and the
// form, the message loop, nothing else.
#include "ui/win32/MainWindow.h"
#include "ui/win32/WideText.h"
#include "ui/win32/Win32UserInteraction.h"

#include "ui/controller/ApplicationInfo.h"
#include "ui/controller/GuiCommandLine.h"

#include "platform/FileSystem.h"

#include "platform/windows/Win32Api.h"

#include <shellapi.h>

#include <exception>
#include <string>
#include <vector>

namespace {

// The arguments after the program's name, as UTF-8.
std::vector<std::string> commandLineArguments() {
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> result;
    if (arguments == nullptr) {
        return result;
    }
    for (int index = 1; index < count; ++index) {
        result.push_back(veltrane::win32::toUtf8(arguments[index]));
    }
    LocalFree(arguments);
    return result;
}

// A path given on the command line, made full from the current folder.
std::string fullPath(const std::string& path) {
    const std::wstring wide = veltrane::win32::toWide(path);
    const DWORD length = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (length == 0) {
        return path;
    }
    std::wstring full(length, L'\0');
    const DWORD written = GetFullPathNameW(wide.c_str(), length, full.data(), nullptr);
    full.resize(written < length ? written : 0);
    return full.empty() ? path : veltrane::win32::toUtf8(full);
}

void showText(const std::string& text, UINT icon) {
    MessageBoxW(nullptr, veltrane::win32::toWide(text).c_str(),
                veltrane::win32::toWide(veltrane::ui::ApplicationTitle).c_str(), MB_OK | icon);
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
    using veltrane::ui::GuiCommandLine;
    const GuiCommandLine line = veltrane::ui::parseGuiCommandLine(commandLineArguments());
    // A window program has no console to print to: the answers are boxes.
    switch (line.action) {
    case GuiCommandLine::Action::PrintHelp:
        showText(veltrane::ui::guiHelpText(), MB_ICONINFORMATION);
        return 0;
    case GuiCommandLine::Action::PrintVersion:
        showText(veltrane::ui::guiVersionText(), MB_ICONINFORMATION);
        return 0;
    case GuiCommandLine::Action::Refuse:
        showText("veltrane-gui: " + line.refusal + "\n\n" + veltrane::ui::guiHelpText(),
                 MB_ICONERROR);
        return veltrane::ui::GuiUsageStatus;
    case GuiCommandLine::Action::OpenWindow:
        break;
    }

    veltrane::win32::Win32UserInteraction interaction;
    try {
        veltrane::win32::MainWindow Form1(instance, interaction,
                                          veltrane::platform::programFolder());
        interaction.setOwner(Form1.handle());
        Form1.show(showCommand);
        std::vector<std::string> audioPaths;
        for (const std::string& path : line.audioPaths) {
            audioPaths.push_back(fullPath(path));
        }
        Form1.controller().TakeCommandLine(audioPaths, line.xaPath.empty() ? std::string()
                                                                           : fullPath(line.xaPath));
        return veltrane::win32::MainWindow::runMessageLoop(Form1.handle());
    } catch (const std::exception& error) {
        // Without its window the program has nothing to run: it says why and ends.
        veltrane::ui::HandleException(interaction, error);
        return 1;
    }
}
