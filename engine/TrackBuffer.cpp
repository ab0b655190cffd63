#include "TrackBuffer.h"

#include "Memory.h"

namespace veltrane {

void SizeFreshTrackBuffer(TBuffer& buffer, std::size_t byteLength) {
    TBuffer().swap(buffer);
    // Taken first and advised before the zeros are written, which is when
    // the system picks the pages.
    buffer.reserve(byteLength);
    platform::adviseLargePages(buffer.data(), buffer.capacity());
    buffer.resize(byteLength);
}

} // namespace veltrane
