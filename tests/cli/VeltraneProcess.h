// Runs the built `veltrane` program as a user would, capturing what it prints
// and how it exits: for what only the real program shows (its exit status as
// the shell sees it, the console's text, signals, the program's folder).
#pragma once

#include "tests/cli/VeltraneRun.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace veltrane::test {

// The program's file name in the program's folder.
#ifdef _WIN32
inline const std::string veltraneFileName = "veltrane.exe";
#else
inline const std::string veltraneFileName = "veltrane";
#endif

// A signal sent to the program while it runs: delay after its standard error
// first shows trigger. POSIX only.
struct Interruption {
    std::string trigger;
    std::chrono::milliseconds delay{0};
    int signalNumber = 0;
};

struct ProcessResult : VeltraneRun {
    bool signalSent = false; // the interruption's signal went out before the program ended
};

// Runs programPath with arguments; stdin is empty. The exit status is -1 when
// the program did not exit normally (a crash, a signal it did not handle).
ProcessResult runProcess(const std::string& programPath, const std::vector<std::string>& arguments,
                         const std::optional<Interruption>& interruption = std::nullopt);

// Runs the veltrane program of the build.
ProcessResult runVeltraneProgram(const std::vector<std::string>& arguments,
                                 const std::optional<Interruption>& interruption = std::nullopt);

} // namespace veltrane::test
