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

} // namespace veltrane
