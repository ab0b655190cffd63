/*
 * Keeps at most one loaded compressor module for the whole program and hands out its entry points.
 * Loading replaces the binding, the getter reads it, and IMAManager calls through it to obtain a
 * handle and give it back. A manager made while a module is bound refers into that binding, so it
 * must be gone before the module is unloaded or loaded again.
 */
#include "engine/IMAHeader.h"

#include "platform/FileSystem.h"
#include "platform/SharedModule.h"

#include <optional>
#include <utility>

namespace veltrane {

const char* const IMAManagerModuleName = VELTRANE_MODULE_FILE_NAME("IMAMgr");

constexpr std::array<std::uint8_t, 16> IMAManagerGUID = std::to_array(IMAManagerIdentifier);

namespace {

// The program's one binding. A module with a missing name stays held here
// until UnloadIMAManager, as the window expects to free it at close.
std::optional<IMAManagerBinding>& binding() {
    static std::optional<IMAManagerBinding> instance;
    return instance;
}

} // namespace

bool LoadIMAManager(const std::string& programFolder) {
    UnloadIMAManager();
    return binding().emplace(programFolder, IMAManagerModuleName).hasAllEntryPoints();
}

bool LoadIMAManager() {
    return LoadIMAManager(platform::programFolder());
}

void UnloadIMAManager() {
    binding().reset();
}

const IMAManagerEntryPoints& IMAManagerEntries() {
    // An all-null table stands in while nothing is bound, so callers get a valid reference and can
    // test a pointer for null.
    static const IMAManagerEntryPoints none{};
    return binding() ? binding()->entries() : none;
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

IMAManager::IMAManager(std::int32_t blockByteLength, std::int32_t channelCount)
    : entries_(IMAManagerEntries()) {
    if (!moduleLoaded()) {
        return;
    }
    handle_ = entries_.GetIMAManager(blockByteLength, 0, channelCount, IMAManagerGUID.data());
    held_ = handle_ >= 0;
}

void IMAManager::release() {
    // held_ is cleared before the call, so the destructor after an explicit release finds nothing
    // to do; handle_ keeps its old value.
    if (std::exchange(held_, false)) {
        entries_.ReleaseIMAManager(handle_);
    }
}

} // namespace veltrane
