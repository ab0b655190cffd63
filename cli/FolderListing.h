// `info FOLDER`: every XA file under a folder, one row each, for a modder
// who replaces a game's soundtrack file by file: which game each file is
// for, its tracks and their lengths, and which ones were replaced (a valid
// "NAME.bak" stands beside them).
#pragma once

#include "cli/Command.h"

#include <string>

namespace veltrane::cli {

// Lists the folder on context.out, as a table or as a JSON array. The result
// is an ExitStatus: 3 when the folder cannot be read or any file is not a
// valid XA file (its row says why), 0 otherwise.
int listXAFolder(CommandContext& context, const std::string& folder, bool json);

// A track's length as m:ss, rounded to the nearest second.
std::string minutesAndSeconds(double seconds);

} // namespace veltrane::cli
