/*
 * Turns the program's arguments into one GuiCommandLine in a single pass from left to right, and
 * builds the help and version texts. The first help, version or faulty option ends the pass, so
 * nothing after it is looked at. Paths are only collected here, neither counted nor checked for
 * existence.
 */
#include "ui/controller/GuiCommandLine.h"

#include "ui/controller/ApplicationInfo.h"

#include "engine/AcceptedInputs.h"

namespace veltrane::ui {

GuiCommandLine parseGuiCommandLine(const std::vector<std::string>& arguments) {
    GuiCommandLine line;
    const auto refuse = [&line](const std::string& why) {
        line.action = GuiCommandLine::Action::Refuse;
        line.refusal = why;
        return line;
    };
    bool optionsEnded = false;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        // An empty argument and a lone "-" count as audio paths too; testing for empty first keeps
        // argument[0] from standing for a missing character. After "--", a name such as "-x.wav"
        // is a path.
        if (optionsEnded || argument.empty() || argument[0] != '-' || argument == "-") {
            line.audioPaths.push_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "-h" || argument == "--help") {
            line.action = GuiCommandLine::Action::PrintHelp;
            return line;
        } else if (argument == "--version") {
            line.action = GuiCommandLine::Action::PrintVersion;
            return line;
        } else if (argument == "-o" || argument == "--output") {
            if (index + 1 >= arguments.size() || arguments[index + 1].empty()) {
                return refuse(argument + " needs the XA file's path");
            }
            // The increment keeps the value from being read again as an argument of its own. It is
            // taken whatever it looks like, so "-o -h" names a file "-h"; a later -o replaces an
            // earlier one.
            line.xaPath = arguments[++index];
        } else if (argument.rfind("--output=", 0) == 0 && argument.size() > 9) {
            // The prefix is 9 characters long, so a bare "--output=" fails the size test and is
            // refused below as an unknown option.
            line.xaPath = argument.substr(9);
        } else {
            return refuse("unknown option " + argument);
        }
    }
    return line;
}

std::string guiHelpText() {
    return "Usage: veltrane-gui [AUDIO1 [AUDIO2]] [-o XA]\n"
           "\n"
           "Opens the window that converts one or two audio tracks into an XA file for\n"
           "Driv3r or Driver Parallel Lines. Audio files (" +
           acceptedInputNames() +
           ") given here fill\n"
           "\"Audio 1 Path\" and \"Audio 2 Path\" as a drop on the window does; other files\n"
           "are named in the log and left out.\n"
           "\n"
           "Options:\n"
           "  -o, --output XA  The XA file to write (it need not exist yet)\n"
           "  -h, --help       Print this help and exit\n"
           "      --version    Print the version and exit\n"
           "\n"
           "The game, \"Compress Audio\" and \"Keep pitch\" are remembered between starts.\n"
           "For conversions without a window, see veltrane(1).\n";
}

std::string guiVersionText() {
    return std::string("veltrane-gui ") + VELTRANE_VERSION_TEXT + "\n" +
           VersionInfo::LegalCopyright + "\n";
}

} // namespace veltrane::ui
