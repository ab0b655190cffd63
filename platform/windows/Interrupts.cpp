#include "platform/Termination.h"

#include "platform/windows/Win32Api.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

namespace veltrane::platform {

namespace {

// Windows calls this on a thread of its own. A closed console, a log-off or a
// shutdown gives the program a few seconds, enough to remove its files.
BOOL WINAPI endOnConsoleEvent(DWORD event) {
    int status = HungUpStatus;
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        status = InterruptedStatus;
        break;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        break;
    default:
        return FALSE;
    }
    runTerminationCleanups();
    std::fflush(nullptr);
    ::ExitProcess(static_cast<UINT>(status));
    return TRUE;
}

std::atomic<bool> endingOnRequest{false};

} // namespace

void endCleanlyOnInterrupt() {
    static std::once_flag started;
    std::call_once(started, [] {
        ::SetConsoleCtrlHandler(endOnConsoleEvent, TRUE);
        endingOnRequest = true;
    });
}

// On a thread of its own, as a console event is handled: the writer that
// found the reader gone may be inside a step the ending waits for.
void endOnLostReader() {
    static std::once_flag ending;
    if (endingOnRequest) {
        std::call_once(ending, [] {
            std::thread([] {
                runTerminationCleanups();
                std::fflush(nullptr);
                ::ExitProcess(static_cast<UINT>(LostReaderStatus));
            }).detach();
        });
    }
}

// A window hears of the end of the session through its own messages.
int watchEndRequests() {
    return -1;
}

int takeEndRequest(int) {
    return 0;
}

} // namespace veltrane::platform
