/*
 * Loads the codec modules and unloads them in the destructor, so a session must outlive every use
 * of them. A failed load is printed on err and returned as false.
 */
#include "cli/ModuleSession.h"

#include "engine/Audiere.h"
#include "engine/IMAHeader.h"
#include "engine/MissingLibraries.h"

namespace veltrane::cli {

namespace {

void reportMissing(CommandContext& context, const char* moduleName) {
    context.err << "Error: Cannot load required library \"" << moduleName << "\".\n";
    for (const std::string& line : MissingLibraryLines(context.programFolder, moduleName)) {
        context.err << line << '\n';
    }
}

} // namespace

// Unloads in the reverse of loadBoth's order; a decoder that failed to load is skipped.
ModuleSession::~ModuleSession() {
    if (compressorLoaded_) {
        UnloadIMAManager();
    }
    if (decoderLoaded_) {
        UnloadAudiere();
    }
}

bool ModuleSession::loadBoth(CommandContext& context) {
    decoderLoaded_ = LoadAudiere(context.programFolder);
    if (!decoderLoaded_) {
        reportMissing(context, AudiereModuleName);
    }
    // Called outside the && below, so that a missing decoder does not keep a missing compressor
    // from being reported.
    const bool compressorLoaded = loadCompressor(context);
    return decoderLoaded_ && compressorLoaded;
}

bool ModuleSession::loadCompressor(CommandContext& context) {
    const bool loaded = LoadIMAManager(context.programFolder);
    // Held also when a name was missing: it is freed at the end all the same.
    compressorLoaded_ = true;
    if (!loaded) {
        reportMissing(context, IMAManagerModuleName);
    }
    return loaded;
}

} // namespace veltrane::cli
