// Binding to the IMA ADPCM compressor module, loaded at run time.
#pragma once

#include "engine/ModuleBinding.h"

#include "modules/imamgr/include/IMAMgr.h"

#include <array>
#include <cstdint>
#include <string>

namespace veltrane {

// The compressor module's file name on this platform.
// "libIMAMgr.so" (POSIX) or "IMAMgr.dll" (Windows): the file that is loaded.
extern const char* const IMAManagerModuleName;

// IMAManagerIdentifier of IMAMgr.h: the 16 bytes whose address GetIMAManager
// is given.
extern const std::array<std::uint8_t, 16> IMAManagerGUID;

// The module's 18 entry points, resolved by exact name.
struct IMAManagerEntryPoints {
    IMAMGR_ENTRY_POINTS(VELTRANE_ENTRY_POINT_MEMBER)
    VELTRANE_ENTRY_POINT_FOR_EACH(IMAMGR_ENTRY_POINTS)
};

// The loaded module with its entry points, freed when the object dies.
using IMAManagerBinding = ModuleBinding<IMAManagerEntryPoints>;

// Wrappers over the program's one IMAManagerBinding.
// Loads the compressor module from programFolder first, then by the standard
// library search, and looks up all 18 names (every one, also after one was
// missing). True only when all were found; on a missing name the module stays
// loaded until UnloadIMAManager.
bool LoadIMAManager(const std::string& programFolder);
bool LoadIMAManager();
void UnloadIMAManager();

// The resolved entry points; usable only after LoadIMAManager gave true.
const IMAManagerEntryPoints& IMAManagerEntries();

// "Handler_Success", "Handler_InvalidHandle", "Handler_OutOfMemory", or
// "unknown error code".
std::string IMAResultText(std::int32_t code);

// One compressor manager of the loaded module, released when the object
// dies: the one RAII holder of a manager handle on our side of the binding,
// for the compression stage and for the readers' block decoder alike.
class IMAManager {
public:
    // Asks the module for a manager: GetIMAManager(blockByteLength, 0,
    // channelCount, the address of IMAManagerGUID). See isHeld and
    // createResult for what came of it; nothing is asked when the module is
    // not loaded.
    IMAManager(std::int32_t blockByteLength, std::int32_t channelCount);
    ~IMAManager() { release(); }
    IMAManager(const IMAManager&) = delete;
    IMAManager& operator=(const IMAManager&) = delete;

    // False when no module was loaded to ask.
    bool moduleLoaded() const { return entries_.GetIMAManager != nullptr; }
    // True from a successful GetIMAManager (0 is a valid handle) until release.
    bool isHeld() const { return held_; }
    // What GetIMAManager gave: the handle, or a negative result code.
    std::int32_t createResult() const { return handle_; }
    std::int32_t handle() const { return handle_; }
    // The module's entry points, to call with handle().
    const IMAManagerEntryPoints& entries() const { return entries_; }

    // ReleaseIMAManager, once; later calls do nothing.
    void release();

private:
    const IMAManagerEntryPoints& entries_;
    std::int32_t handle_ = -1;
    bool held_ = false;
};

} // namespace veltrane
