#include "engine/Audiere.h"

#include "platform/FileSystem.h"
#include "platform/SharedModule.h"

#include <optional>

namespace veltrane {

const char* const AudiereModuleName = VELTRANE_MODULE_FILE_NAME("audiere");

namespace {

// The program's one binding, held only when complete. Its destructor frees a
// module that is still held when the program ends.
std::optional<AudiereBinding>& binding() {
    static std::optional<AudiereBinding> instance;
    return instance;
}

} // namespace

bool LoadAudiere(const std::string& programFolder) {
    UnloadAudiere();
    if (!binding().emplace(programFolder, AudiereModuleName).hasAllEntryPoints()) {
        UnloadAudiere();
        return false;
    }
    return true;
}

bool LoadAudiere() {
    return LoadAudiere(platform::programFolder());
}

void UnloadAudiere() {
    binding().reset();
}

audiere::SampleSource* AdrOpenSampleSource(const char* fileName, int fileFormat) {
    if (!binding()) {
        return nullptr;
    }
    return binding()->entries().AdrOpenSampleSource(fileName,
                                                    static_cast<audiere::FileFormat>(fileFormat));
}

int AdrGetSampleSize(int sampleFormat) {
    if (!binding()) {
        return 0;
    }
    return binding()->entries().AdrGetSampleSize(static_cast<audiere::SampleFormat>(sampleFormat));
}

} // namespace veltrane
