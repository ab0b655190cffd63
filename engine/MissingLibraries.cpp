/*
 * Turns the search result for a module's missing dependencies into log lines, one per library.
 */
#include "engine/MissingLibraries.h"

#include "platform/SharedModule.h"

namespace veltrane {

std::vector<std::string> MissingLibraryLines(const std::string& programFolder,
                                             const std::string& moduleName) {
    std::string folder = programFolder;
    // Trims trailing separators for the message only: "C:\App\" is shown as "C:\App", while a lone
    // "/" stays because the last character is never removed.
    while (folder.size() > 1 && (folder.back() == '\\' || folder.back() == '/')) {
        folder.pop_back();
    }
    std::vector<std::string> lines;
    for (const platform::MissingDependency& missing :
         platform::findMissingDependencies(programFolder, moduleName)) {
        lines.push_back("Reason: \"" + missing.name + "\", which \"" + missing.neededBy +
                        "\" needs, is missing from \"" + folder +
                        "\". Put it back there, or install the program again.");
    }
    return lines;
}

} // namespace veltrane
