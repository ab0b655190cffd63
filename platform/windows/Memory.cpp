#include "platform/Memory.h"

namespace veltrane::platform {

// Windows gives large pages only to programs holding the right to lock memory,
// which a user's programs do not have: ordinary pages it is.
void adviseLargePages(void*, std::size_t) {}

} // namespace veltrane::platform
