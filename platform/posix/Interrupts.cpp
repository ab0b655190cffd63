#include "platform/Termination.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace veltrane::platform {

namespace {

// The signal handler only passes the signal's number down a pipe (all that
// is safe inside a handler); the front end reads it where it can do the work.
// Non-blocking at both ends: a handler never waits, and taking the requests
// stops at the last one.
int signalPipe[2] = {-1, -1};

// Set once the command line ends on the first request.
std::atomic<bool> endingOnRequest{false};

extern "C" void passSignalOn(int signalNumber) {
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(signalNumber);
    (void)!::write(signalPipe[1], &byte, 1);
    errno = savedErrno;
}

int catchSignals() {
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return -1;
    }
    // A reader gone (SIGPIPE) or a file-size limit reached (SIGXFSZ) comes
    // back as the write's error (EPIPE, EFBIG), reported and cleaned up like
    // any failed write, instead of ending the program on the spot.
    ::signal(SIGPIPE, SIG_IGN);
    ::signal(SIGXFSZ, SIG_IGN);
    struct sigaction action {};
    action.sa_handler = passSignalOn;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        // A signal ignored when the program started stays ignored, as the
        // one who started it asked (`nohup` ignores SIGHUP).
        struct sigaction inherited {};
        if (::sigaction(signalNumber, nullptr, &inherited) == 0 &&
            inherited.sa_handler == SIG_IGN) {
            continue;
        }
        ::sigaction(signalNumber, &action, nullptr);
    }
    return signalPipe[0];
}

// The command line's answer, on a thread of its own: the first request runs
// the clean-ups and ends the program.
void endOnFirstRequest(int descriptor) {
    pollfd watched{descriptor, POLLIN, 0};
    for (;;) {
        if (::poll(&watched, 1, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if ((watched.revents & POLLIN) == 0) {
            return;
        }
        const int status = takeEndRequest(descriptor);
        if (status != 0) {
            runTerminationCleanups();
            std::fflush(nullptr);
            ::_exit(status);
        }
    }
}

} // namespace

int watchEndRequests() {
    static const int descriptor = catchSignals();
    return descriptor;
}

int takeEndRequest(int descriptor) {
    int status = 0;
    unsigned char signalNumbers[16];
    ssize_t got = 0;
    while ((got = ::read(descriptor, signalNumbers, sizeof signalNumbers)) > 0) {
        if (status == 0) {
            status = 128 + signalNumbers[0];
        }
    }
    return status;
}

void endCleanlyOnInterrupt() {
    static std::once_flag started;
    std::call_once(started, [] {
        const int descriptor = watchEndRequests();
        if (descriptor >= 0) {
            endingOnRequest = true;
            std::thread(endOnFirstRequest, descriptor).detach();
        }
    });
}

void endOnLostReader() {
    if (endingOnRequest) {
        passSignalOn(SIGPIPE);
    }
}

} // namespace veltrane::platform
