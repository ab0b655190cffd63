/*
 * Turns SIGTERM, SIGINT and SIGHUP into bytes in a pipe, whose read end an event loop can wait on.
 */
#include "EndRequests.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <initializer_list>
#include <unistd.h>

namespace veltrane::platform {

namespace {

int requestPipe[2] = {-1, -1};

// Only what is safe in a signal handler: one write, errno kept.
extern "C" void noteEndRequest(int) {
    const int savedErrno = errno;
    const char note = 'x';
    [[maybe_unused]] const ssize_t written = ::write(requestPipe[1], &note, 1);
    errno = savedErrno;
}

int setUp() {
    // Non-blocking on both ends: a full pipe cannot hang the signal handler, and the draining read
    // stops with an error once the pipe is empty.
    if (::pipe2(requestPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return -1;
    }
    struct sigaction action {};
    action.sa_handler = noteEndRequest;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        ::sigaction(signal, &action, nullptr);
    }
    return requestPipe[0];
}

} // namespace

int watchEndRequests() {
    // Set up once; a failure is kept too, so later calls also return -1.
    static const int descriptor = setUp();
    return descriptor;
}

void takeEndRequest(int descriptor) {
    char notes[16];
    while (::read(descriptor, notes, sizeof notes) > 0) {
    }
}

} // namespace veltrane::platform
