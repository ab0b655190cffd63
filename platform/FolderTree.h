// The files under a folder, for commands that work on a whole folder of a
// game's files. Paths are UTF-8 on every system.
#pragma once

#include "platform/Error.h"

#include <string>
#include <vector>

namespace veltrane::platform {

// True when path names a folder (a link to one included).
bool folderExists(const std::string& path);

// Every regular file under folder, in its subfolders too, as paths relative to
// folder with '/' between components, in path order (byte order of the
// components, a folder's files before the next name that sorts after it).
// Links to folders are not followed, so a link that loops cannot make the
// walk endless. The error of the first folder that cannot be read ends it.
Expected<std::vector<std::string>> filesUnder(const std::string& folder);

} // namespace veltrane::platform
