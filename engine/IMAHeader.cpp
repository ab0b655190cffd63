#include "IMAHeader.h"

#include <FileSystem.h>
#include <SharedModule.h>

namespace veltrane {

const char* const IMAManagerModuleName = VELTRANE_MODULE_FILE_NAME("IMAMgr");

const std::array<std::uint8_t, 16> IMAManagerGUID = {
    0xAB, 0x60, 0x2A, 0x47, 0x6D, 0x89, 0x93, 0x4E, 0xB7, 0x69, 0x59, 0x33, 0x16, 0x47, 0x30, 0x8D};

namespace {

// One binding for the whole program. A module with a missing name stays held
// here until UnloadIMAManager, as the window expects to free it at close.
struct IMAManagerBinding {
    platform::SharedModule module;
    IMAManagerEntryPoints entries;
};

IMAManagerBinding& binding() {
    static IMAManagerBinding instance;
    return instance;
}

// Looks the name up and stores it; false when the module lacks it.
template <typename Function>
bool resolve(const platform::SharedModule& module, const char* name, Function& entry) {
    entry = reinterpret_cast<Function>(module.symbol(name));
    return entry != nullptr;
}

} // namespace

bool LoadIMAManager(const std::string& programFolder) {
    UnloadIMAManager();
    IMAManagerBinding& state = binding();
    state.module =
        platform::SharedModule::loadPreferringFolder(programFolder, IMAManagerModuleName);
    if (!state.module.isLoaded()) {
        return false;
    }
    const platform::SharedModule& module = state.module;
    IMAManagerEntryPoints& entries = state.entries;
    // Every name is looked up, also after one was missing: no short-circuit.
    bool allFound = true;
    allFound &= resolve(module, "GetIMAManager", entries.GetIMAManager);
    allFound &= resolve(module, "ReleaseIMAManager", entries.ReleaseIMAManager);
    allFound &= resolve(module, "IMALoadSamples", entries.IMALoadSamples);
    allFound &= resolve(module, "IMAUnloadSamples", entries.IMAUnloadSamples);
    allFound &= resolve(module, "IMALoadCodes", entries.IMALoadCodes);
    allFound &= resolve(module, "IMAUnloadCodes", entries.IMAUnloadCodes);
    allFound &= resolve(module, "IMAGetCompBlockSize", entries.IMAGetCompBlockSize);
    allFound &= resolve(module, "IMAGetDecompBlockSize", entries.IMAGetDecompBlockSize);
    allFound &= resolve(module, "IMAGetCompressedSize", entries.IMAGetCompressedSize);
    allFound &= resolve(module, "IMAGetDecompressedSize", entries.IMAGetDecompressedSize);
    allFound &= resolve(module, "IMAGetCompSizeBySize", entries.IMAGetCompSizeBySize);
    allFound &= resolve(module, "IMAGetDecompSizeBySize", entries.IMAGetDecompSizeBySize);
    allFound &= resolve(module, "IMACompressBlock", entries.IMACompressBlock);
    allFound &= resolve(module, "IMADecompressBlock", entries.IMADecompressBlock);
    allFound &= resolve(module, "IMACompress", entries.IMACompress);
    allFound &= resolve(module, "IMADecompress", entries.IMADecompress);
    allFound &= resolve(module, "IsHeaderSupported", entries.IsHeaderSupported);
    allFound &= resolve(module, "GetDLLVersion", entries.GetDLLVersion);
    return allFound;
}

bool LoadIMAManager() {
    return LoadIMAManager(platform::programFolder());
}

void UnloadIMAManager() {
    IMAManagerBinding& state = binding();
    state.entries = IMAManagerEntryPoints{};
    state.module.free();
}

const IMAManagerEntryPoints& IMAManagerEntries() {
    return binding().entries;
}

std::string IMAResultText(std::int32_t code) {
    switch (code) {
    case IMA_HANDLER_SUCCESS:
        return "Handler_Success";
    case IMA_HANDLER_INVALID_HANDLE:
        return "Handler_InvalidHandle";
    case IMA_HANDLER_OUT_OF_MEMORY:
        return "Handler_OutOfMemory";
    default:
        return "unknown error code";
    }
}

} // namespace veltrane
