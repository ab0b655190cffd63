// Where modules are looked for, the same on every system; loading one is in
// posix/ and windows/.
#include "platform/SharedModule.h"

#include "platform/FileSystem.h"
#include "platform/SystemCalls.h"

namespace veltrane::platform {

SharedModule SharedModule::loadPreferringFolder(const std::string& folder,
                                                const std::string& fileName) {
    if (!folder.empty()) {
        const std::string inFolder = withTrailingSeparator(folder);
        for (const std::string& candidateFolder :
             {inFolder, native::installedModuleFolder(inFolder)}) {
            if (candidateFolder.empty()) {
                continue;
            }
            SharedModule module = load(candidateFolder + fileName);
            if (module.isLoaded()) {
                return module;
            }
        }
    }
    return load(fileName);
}

} // namespace veltrane::platform
