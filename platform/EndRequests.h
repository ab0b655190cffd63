// The system's polite requests to end the program: SIGTERM, SIGINT and SIGHUP
// on POSIX (the session ends, `kill`, Ctrl+C or a closed terminal). A window
// that watches them closes itself its own way, waiting for its work, instead
// of dying with it half done. On Windows a window hears of the end of the
// session through its own messages (WM_QUERYENDSESSION, WM_ENDSESSION).
#pragma once

namespace veltrane::platform {

// From the first call on, each request makes the returned descriptor
// readable instead of ending the program; takeEndRequest consumes it. -1 when
// that cannot be set up, and always on Windows.
int watchEndRequests();
void takeEndRequest(int descriptor);

} // namespace veltrane::platform
