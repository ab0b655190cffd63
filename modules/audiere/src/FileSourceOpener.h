// Opening a file as a sample source: detection of its format from its
// content, and the choice of decoder.
#pragma once

#include "modules/audiere/include/audiere.h"

namespace audiere_module {

// Null when the file is missing, empty, not audio of a format asked for, or
// holds no decodable frame.
audiere::SampleSource* openFileSource(const char* path, audiere::FileFormat fileFormat);

} // namespace audiere_module
