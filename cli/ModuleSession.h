// The codec modules held for one command, from the program's folder first,
// as the window loads them; they are freed when the command ends.
#pragma once

#include "cli/Command.h"

namespace veltrane::cli {

class ModuleSession {
public:
    ModuleSession() = default;
    ~ModuleSession();
    ModuleSession(const ModuleSession&) = delete;
    ModuleSession& operator=(const ModuleSession&) = delete;

    // Both modules, as the window requires them, also for a conversion without
    // compression. Each one that fails is reported on err with the window's
    // log line.
    bool loadBoth(CommandContext& context);
    // The compressor module alone, for decoding.
    bool loadCompressor(CommandContext& context);

private:
    bool decoderLoaded_ = false;
    bool compressorLoaded_ = false;
};

} // namespace veltrane::cli
