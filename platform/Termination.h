// The system's requests to end the program, and what the program undoes when
// it ends that way: the scratch files of a write in progress, a window's
// staging folder, a batch's summary so far. Each piece of work that leaves
// something behind registers a clean-up for as long as it runs.
//
// The requests are SIGINT, SIGTERM and SIGHUP on POSIX (Ctrl+C, `kill`, a
// closed terminal, the end of the session); Ctrl+C, Ctrl+Break, closing the
// console, logging off or shutting down on Windows. A front end answers them
// in one of two ways:
// - the command line ends at once: endCleanlyOnInterrupt runs the clean-ups,
//   newest first, and ends the program with the conventional status;
// - a window closes itself its own way, waiting for its work, instead of
//   dying with it half done: watchEndRequests hands it the requests, to take
//   in its event loop. On Windows a window hears of the end of the session
//   through its own messages (WM_QUERYENDSESSION, WM_ENDSESSION) instead.
// On POSIX both answers take the requests from the same signal handlers.
#pragma once

#include <functional>

namespace veltrane::platform {

// One registered clean-up; withdrawn when the object dies or by withdraw().
// The function runs at most once, on the thread that handles the interrupt,
// while no runUninterrupted step is under way.
class TerminationCleanup {
public:
    TerminationCleanup() = default;
    explicit TerminationCleanup(std::function<void()> cleanup);
    ~TerminationCleanup();
    TerminationCleanup(TerminationCleanup&& other) noexcept;
    TerminationCleanup& operator=(TerminationCleanup&& other) noexcept;

    void withdraw();

private:
    int id_ = 0;
};

// Runs step while no clean-up can run, so that a step that puts a file in
// place and withdraws its clean-up is never cut in half by an interrupt.
// False, without running step, once the program is ending.
bool runUninterrupted(const std::function<void()>& step);

// Runs every registered clean-up, newest first, and keeps later ones from
// running: for a front end that ends on its own terms (a window told that the
// session ends). Later calls do nothing.
void runTerminationCleanups();

// True once the clean-ups have run: the program is ending.
bool isTerminating();

// From now on an interrupt runs the clean-ups and ends the program with
// 128 + the signal's number: 130 for SIGINT, 143 for SIGTERM, 129 for SIGHUP;
// on Windows 130 for Ctrl+C and Ctrl+Break and 129 for a closed console, a
// log-off or a shutdown. Calling it again changes nothing.
void endCleanlyOnInterrupt();

// The reader of the program's output is gone (a closed pipe, a closed
// console): under endCleanlyOnInterrupt the program ends as on an interrupt,
// with LostReaderStatus; otherwise nothing happens. Safe on any thread,
// inside a runUninterrupted step too: the ending waits for it.
void endOnLostReader();

// The exit status that endCleanlyOnInterrupt gives for each interrupt.
inline constexpr int InterruptedStatus = 130; // SIGINT, Ctrl+C, Ctrl+Break
inline constexpr int TerminatedStatus = 143;  // SIGTERM
inline constexpr int HungUpStatus = 129;      // SIGHUP, console closed, log-off, shutdown
inline constexpr int LostReaderStatus = 141;  // SIGPIPE: the output's reader is gone

// For a front end with an event loop: from the first call on, each request
// makes the returned descriptor readable instead of ending the program.
// takeEndRequest consumes what arrived and gives the status that the first
// of it calls for (as above), 0 when nothing had arrived. -1 when that cannot
// be set up, and always on Windows.
int watchEndRequests();
int takeEndRequest(int descriptor);

} // namespace veltrane::platform
