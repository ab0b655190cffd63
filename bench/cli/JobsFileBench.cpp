// How long `batch` takes to read a large jobs file before the first job
// starts: every line split and parsed, every path looked up, and every pair
// of jobs checked for a shared output or an output that another job reads.
// The jobs write new files into a few folders and read a few hundred real
// tracks, as a soundtrack's jobs file does.
//
//   jobs_file_bench [JOBS]    (default 100000)
#include "cli/JobsFile.h"
#include "tests/support/TestSupport.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
    using namespace veltrane;
    const long jobCount = argc > 1 ? std::atol(argv[1]) : 100000;
    if (jobCount <= 0) {
        std::fprintf(stderr, "usage: jobs_file_bench [JOBS]\n");
        return 2;
    }
    test::TempFolder folder;
    constexpr int TrackCount = 300;
    constexpr int OutputFolders = 10;
    std::filesystem::create_directory(folder.file("tracks"));
    for (int i = 0; i < TrackCount; ++i) {
        test::writeFileBytes(folder.file("tracks/" + std::to_string(i) + ".wav"), {1});
    }
    for (int i = 0; i < OutputFolders; ++i) {
        std::filesystem::create_directory(folder.file("out" + std::to_string(i)));
    }
    std::string text = "# generated\n";
    for (long i = 0; i < jobCount; ++i) {
        text += "\"out" + std::to_string(i % OutputFolders) + "/job " + std::to_string(i) +
                ".xa\" \"tracks/" + std::to_string(i % TrackCount) + ".wav\" tracks/" +
                std::to_string((i + 1) % TrackCount) + ".wav --game dpl" +
                (i % 2 == 0 ? " --compress\n" : "\n");
    }

    std::istringstream in(text);
    const auto start = std::chrono::steady_clock::now();
    const std::clock_t processorStart = std::clock();
    const cli::JobsFileContent content = cli::parseJobsFile(in, folder.path());
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Processor time as well: the clock alone says little on a busy machine.
    const double processorSeconds =
        static_cast<double>(std::clock() - processorStart) / CLOCKS_PER_SEC;
    std::printf("jobs file: %ld jobs, %.1f MB: parsed and checked in %.2f s by the clock, "
                "%.2f s of processor time (%.1f us a job), %zu jobs, %zu errors\n",
                jobCount, static_cast<double>(text.size()) / 1e6, seconds, processorSeconds,
                processorSeconds * 1e6 / static_cast<double>(jobCount), content.jobs.size(),
                content.errors.size());
    return content.errors.empty() && content.jobs.size() == static_cast<std::size_t>(jobCount) ? 0
                                                                                               : 1;
}
