// Sizing the buffers that hold a whole track.
#pragma once

#include "engine/Types.h"

#include <cstddef>

namespace veltrane {

// Makes buffer byteLength zero bytes long in fresh memory, which the system
// may back with large pages (a track's buffer is tens of megabytes, written
// from start to end), with room for capacityByteLength bytes in all: a track
// that resampling will lengthen grows there without moving (the room is only
// address space until it is written). What buffer held is dropped. False,
// and buffer empty, when the memory is not there.
bool SizeFreshTrackBuffer(TBuffer& buffer, std::size_t byteLength,
                          std::size_t capacityByteLength = 0);

// Empties buffer and gives its memory back at once: a track can be hundreds
// of megabytes, and clear() would keep its capacity beside the other track's
// until the run returns.
void ReleaseTrackBuffer(TBuffer& buffer);

} // namespace veltrane
