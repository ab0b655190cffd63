// The compression stage of a conversion run.
#pragma once

#include "Types.h"

#include <cstdint>

namespace veltrane {

// Compresses both tracks' loaded samples in place with one compressor
// manager, fits Track0.SampleRate to the compressor's block grid and sets
// StreamRate. False: logged, both buffers emptied, both sources released,
// StreamRate untouched.
bool CompressTracks(TTrack& Track0, TTrack& Track1, TBuffer& Buffer0, TBuffer& Buffer1,
                    std::int32_t& StreamRate);

} // namespace veltrane
