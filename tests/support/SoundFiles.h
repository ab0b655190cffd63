// Opening sound files through libsndfile by a UTF-8 path, on every system.
#pragma once

#include <sndfile.h>

#include <string>

namespace veltrane::test {

// sf_open, but the path is UTF-8 on Windows too (sf_open takes the ANSI code page there).
SNDFILE* openSoundFile(const std::string& path, int mode, SF_INFO* info);

} // namespace veltrane::test
