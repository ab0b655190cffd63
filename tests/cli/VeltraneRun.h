// A command line of `veltrane` run in the test's own process: the commands of
// the front end on string streams, with the modules of the program's folder,
// as the program runs them on its standard output and error.
#pragma once

#include <string>
#include <vector>

namespace veltrane::test {

// What a run printed and how it ended.
struct VeltraneRun {
    int exitStatus = -1;
    std::string out;
    std::string err;
};

// arguments: the words behind the program's name.
VeltraneRun runVeltrane(const std::vector<std::string>& arguments);

} // namespace veltrane::test
