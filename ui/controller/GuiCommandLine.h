// The window program's command line: `veltrane-gui [AUDIO1 [AUDIO2]] [-o XA]`,
// as a file manager's "Open with" or a person at a terminal gives it, plus
// --help and --version, which answer without opening a window.
#pragma once

#include <string>
#include <vector>

namespace veltrane::ui {

struct GuiCommandLine {
    enum class Action { OpenWindow, PrintHelp, PrintVersion, Refuse };
    Action action = Action::OpenWindow;
    std::vector<std::string> audioPaths; // as given, in order
    std::string xaPath;                  // empty when not given
    std::string refusal;                 // why, for Refuse
};

// arguments without the program's name.
GuiCommandLine parseGuiCommandLine(const std::vector<std::string>& arguments);

// The text of --help and of --version, each ending in a line break.
std::string guiHelpText();
std::string guiVersionText();

// The exit status of a refused command line, as the command line's usage errors.
inline constexpr int GuiUsageStatus = 2;

} // namespace veltrane::ui
