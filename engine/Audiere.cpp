#include "Audiere.h"

#include <FileSystem.h>
#include <SharedModule.h>

#include <array>

namespace veltrane {

const char* const AudiereModuleName = VELTRANE_MODULE_FILE_NAME("audiere");

namespace {

// Every one of the 21 entry points is required, although only two are ever
// called: a module lacking any of them is not the library we were built against.
constexpr std::array<const char*, 21> entryPointNames = std::to_array(audiere::EntryPointNames);
constexpr std::size_t getSampleSizeIndex = 3;
constexpr std::size_t openSampleSourceIndex = 5;

// One binding for the whole program. Its destructor frees a module that is
// still held when the program ends.
struct AudiereBinding {
    platform::SharedModule module;
    std::array<void*, entryPointNames.size()> entryPoints{};
};

AudiereBinding& binding() {
    static AudiereBinding instance;
    return instance;
}

} // namespace

bool LoadAudiere(const std::string& programFolder) {
    UnloadAudiere();
    AudiereBinding& state = binding();
    state.module = platform::SharedModule::loadPreferringFolder(programFolder, AudiereModuleName);
    if (!state.module.isLoaded()) {
        return false;
    }
    bool allFound = true;
    for (std::size_t index = 0; index < entryPointNames.size(); ++index) {
        state.entryPoints[index] = state.module.symbol(entryPointNames[index]);
        allFound = allFound && state.entryPoints[index] != nullptr;
    }
    if (!allFound) {
        UnloadAudiere();
    }
    return allFound;
}

bool LoadAudiere() {
    return LoadAudiere(platform::programFolder());
}

void UnloadAudiere() {
    AudiereBinding& state = binding();
    state.entryPoints.fill(nullptr);
    state.module.free();
}

audiere::SampleSource* AdrOpenSampleSource(const char* fileName, int fileFormat) {
    auto* entry = reinterpret_cast<decltype(&::AdrOpenSampleSource)>(
        binding().entryPoints[openSampleSourceIndex]);
    if (entry == nullptr) {
        return nullptr;
    }
    return entry(fileName, static_cast<audiere::FileFormat>(fileFormat));
}

int AdrGetSampleSize(int sampleFormat) {
    auto* entry =
        reinterpret_cast<decltype(&::AdrGetSampleSize)>(binding().entryPoints[getSampleSizeIndex]);
    if (entry == nullptr) {
        return 0;
    }
    return entry(static_cast<audiere::SampleFormat>(sampleFormat));
}

} // namespace veltrane
