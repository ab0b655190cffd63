/*
 * No end request is watched for here: the watch yields -1 and taking one does nothing.
 */
#include "EndRequests.h"

namespace veltrane::platform {

int watchEndRequests() {
    return -1;
}

void takeEndRequest(int) {}

} // namespace veltrane::platform
