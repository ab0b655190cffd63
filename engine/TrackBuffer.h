// Sizing the buffers that hold a whole track.
#pragma once

#include "Types.h"

#include <cstddef>

namespace veltrane {

// Makes buffer byteLength zero bytes long in fresh memory, which the system
// may back with large pages (a track's buffer is tens of megabytes, written
// from start to end). What buffer held is dropped. Throws std::bad_alloc or
// std::length_error as resize() does.
void SizeFreshTrackBuffer(TBuffer& buffer, std::size_t byteLength);

} // namespace veltrane
