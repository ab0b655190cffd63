// Why a module that is there still cannot be loaded, in words for the log.
#pragma once

#include <string>
#include <vector>

namespace veltrane {

// One "Reason:" line for each library that the module moduleName in
// programFolder needs and that is missing, naming it, the module that
// imports it, and the folder it belongs in. None when the module itself is
// not in programFolder or no missing library is known.
std::vector<std::string> MissingLibraryLines(const std::string& programFolder,
                                             const std::string& moduleName);

} // namespace veltrane
