#include "engine/TrackBuffer.h"

#include "platform/Memory.h"

#include <algorithm>
#include <new>
#include <stdexcept>

namespace veltrane {

bool SizeFreshTrackBuffer(TBuffer& buffer, std::size_t byteLength, std::size_t capacityByteLength) {
    ReleaseTrackBuffer(buffer);
    try {
        // Taken first and advised before the zeros are written, which is
        // when the system picks the pages.
        buffer.reserve(std::max(byteLength, capacityByteLength));
        platform::adviseLargePages(buffer.data(), buffer.capacity());
        buffer.resize(byteLength);
        return true;
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    ReleaseTrackBuffer(buffer);
    return false;
}

void ReleaseTrackBuffer(TBuffer& buffer) {
    TBuffer().swap(buffer);
}

} // namespace veltrane
