// Runs the built `veltrane` program as a user would, capturing what it prints
// and how it exits.
#pragma once

#include <string>
#include <vector>

namespace veltrane::test {

// The program's file name in the program's folder.
#ifdef _WIN32
inline const std::string veltraneFileName = "veltrane.exe";
#else
inline const std::string veltraneFileName = "veltrane";
#endif

struct ProcessResult {
    int exitStatus = -1; // -1 when the program did not exit normally (a crash)
    std::string out;
    std::string err;
};

// Runs programPath with arguments; stdin is empty.
ProcessResult runProcess(const std::string& programPath, const std::vector<std::string>& arguments);

// Runs the veltrane program of the build.
ProcessResult runVeltrane(const std::vector<std::string>& arguments);

} // namespace veltrane::test
