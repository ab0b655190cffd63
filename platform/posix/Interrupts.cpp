#include "Termination.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace veltrane::platform {

namespace {

// The signal handler only passes the signal's number down a pipe (all that
// is safe inside a handler); a thread of its own reads it and does the work.
int signalPipe[2] = {-1, -1};

void passSignalOn(int signalNumber) {
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(signalNumber);
    (void)!::write(signalPipe[1], &byte, 1);
    errno = savedErrno;
}

void watchSignals() {
    unsigned char byte = 0;
    for (;;) {
        const ssize_t got = ::read(signalPipe[0], &byte, 1);
        if (got == 1) {
            break;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        return;
    }
    runTerminationCleanups();
    std::fflush(nullptr);
    ::_exit(128 + byte);
}

} // namespace

void endCleanlyOnInterrupt() {
    static std::once_flag started;
    std::call_once(started, [] {
        if (::pipe2(signalPipe, O_CLOEXEC) != 0) {
            return;
        }
        std::thread(watchSignals).detach();
        struct sigaction action {};
        action.sa_handler = passSignalOn;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
            ::sigaction(signalNumber, &action, nullptr);
        }
    });
}

} // namespace veltrane::platform
