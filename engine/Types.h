// Types shared by every stage of a conversion run (and TGame, the target
// game, from the XA file's layout).
#pragma once

#include "engine/SampleSourceRef.h"

#include "format/XAHeader.h" // TGame

#include <cstdint>
#include <vector>

namespace veltrane {

// One track's sample data: interleaved 16-bit little-endian PCM after loading,
// compressed bytes after compression. Length in bytes; grown bytes are 0.
using TBuffer = std::vector<std::uint8_t>;

// One opened input track. Source is empty when the track is absent or
// released; the four numbers are meaningful only after the format check.
struct TTrack {
    SampleSourceRef Source;
    std::int32_t Channels = 0;
    std::int32_t SampleRate = 0;   // Hz
    std::int32_t FrameCount = 0;   // sample frames
    std::int32_t SampleFormat = 0; // the decoder's sample-format code
};

} // namespace veltrane
