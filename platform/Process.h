// What a program needs from its surroundings: its arguments, its console, and
// the user's web browser. Texts are UTF-8.
#pragma once

#include <string>
#include <vector>

namespace veltrane::platform {

// The program's arguments without its own name, as UTF-8. On Windows they are
// taken from the wide command line, since argv is in the narrow code page.
std::vector<std::string> commandLineArguments(int argc, char** argv);

enum class StandardStream { Output, Error };
// True when the stream goes to a terminal (a console on Windows).
bool isTerminal(StandardStream stream);

// Opens url in the user's web browser without waiting for it: false when no
// browser could be started.
bool openWebPage(const std::string& url);

} // namespace veltrane::platform
