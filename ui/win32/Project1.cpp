// The program's entry on Windows: the application's window and the form, the
// message loop, nothing else. There are no command-line options.
#include "ui/win32/MainWindow.h"
#include "ui/win32/Win32UserInteraction.h"

#include "platform/FileSystem.h"

#include "platform/windows/Win32Api.h"

#include <exception>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
    veltrane::win32::Win32UserInteraction interaction;
    try {
        veltrane::win32::MainWindow Form1(instance, interaction,
                                          veltrane::platform::programFolder());
        interaction.setOwner(Form1.handle());
        Form1.show(showCommand);
        return veltrane::win32::MainWindow::runMessageLoop(Form1.handle());
    } catch (const std::exception& error) {
        // Without its window the program has nothing to run: it says why and ends.
        veltrane::ui::HandleException(interaction, error);
        return 1;
    }
}
