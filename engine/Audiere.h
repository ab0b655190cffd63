// Binding to the decoder module, loaded at run time.
#pragma once

#include "engine/ModuleBinding.h"

#include "modules/audiere/include/audiere.h"

#include <string>

namespace veltrane {

// The decoder module's file name on this platform.
// "libaudiere.so" (POSIX) or "audiere.dll" (Windows): the file that is loaded.
extern const char* const AudiereModuleName;

// The module's 21 entry points, resolved by exact name. Every one is
// required, although only two are ever called: a module lacking any of them
// is not the library we were built against.
struct AudiereEntryPoints {
    AUDIERE_ENTRY_POINTS(VELTRANE_ENTRY_POINT_MEMBER)
    VELTRANE_ENTRY_POINT_FOR_EACH(AUDIERE_ENTRY_POINTS)
};

// The loaded module with its entry points, freed when the object dies.
using AudiereBinding = ModuleBinding<AudiereEntryPoints>;

// Wrappers over the program's one AudiereBinding.
// Loads the decoder module from programFolder first, then by the standard
// library search, and resolves all 21 entry points. False when the module
// cannot be loaded or lacks any of them; the module is then freed.
bool LoadAudiere(const std::string& programFolder);
// The same from the running program's own folder.
bool LoadAudiere();
// Frees the module when one is held; harmless otherwise.
void UnloadAudiere();

// Pass-throughs to the module; callable only while it is held.
audiere::SampleSource* AdrOpenSampleSource(const char* fileName, int fileFormat);
int AdrGetSampleSize(int sampleFormat);

} // namespace veltrane
