// Memory and time of one compressed conversion of two 5-minute 44.1 kHz stereo
// tracks (a WAV and an MP3) through both real modules.
//
// The conversion runs in a child process of its own (this program started
// again with --convert), so that its peak resident memory is the
// conversion's alone and not the fixture generation's. The child stamps every
// log line with the time since its start; the stages are timed from those
// stamps.
#include "engine/Audiere.h"
#include "engine/ConversionRun.h"
#include "engine/IMAHeader.h"
#include "engine/Log.h"
#include "tests/support/TestSupport.h"
#include "xa/XAInspection.h"

#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

// POSIX leaves this declaration to the program; posix_spawn gets the array below, so the child
// runs with the parent's environment.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int sampleRate = 44100;
// 5 x 60 x 44,100 gives 13,230,000 frames for each track.
constexpr std::int64_t trackFrameCount = 5LL * 60 * sampleRate;
constexpr double mebibyte = 1024.0 * 1024.0;

// This process's own peak resident memory. The rusage figure of a spawned
// child can carry the parent's resident size over from before the exec.
long peakResidentKilobytes() {
    FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) {
        return 0;
    }
    long kilobytes = 0;
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr) {
        // The blank in the format skips the tab and padding before the number. Lines of other
        // fields fail on the literal prefix and convert nothing.
        if (std::sscanf(line, "VmHWM: %ld kB", &kilobytes) == 1) {
            break;
        }
    }
    std::fclose(status);
    return kilobytes;
}

// The child's side. Standard output is the channel to the parent and carries one line per event,
// milliseconds, a tab and the text; error messages go to standard error, which is not piped. The
// status is 0 when the file was written, 1 for any other outcome and 2 when a module does not
// load.
int runConversion(const std::string& xaPath, const std::string& track0, const std::string& track1) {
    const auto start = Clock::now();
    auto stamp = [start] {
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    veltrane::ScopedLogSink sink([&](const std::string& text) {
        // One line per entry: a multi-line warning keeps only its first line.
        std::printf("%.1f\t%s\n", stamp(), text.substr(0, text.find('\r')).c_str());
        // Standard output is a pipe here and so fully buffered; flushing each line lets those
        // before a crash still reach the parent.
        std::fflush(stdout);
    });
    if (!veltrane::LoadAudiere() || !veltrane::LoadIMAManager()) {
        std::fprintf(stderr, "the modules cannot be loaded from the program's folder\n");
        return 2;
    }
    // Stamped after the modules are loaded, so that the total worked out in main leaves their
    // loading out.
    std::printf("%.1f\tstart\n", stamp());
    veltrane::DiskOutputFile file;
    const veltrane::ConversionOutcome outcome = veltrane::ConvertToXAWithOutcome(
        {xaPath, track0, track1, true, veltrane::gmDriv3r, {}}, file);
    std::printf("%.1f\tend\n", stamp());
    // The high-water mark does not fall again, so one reading after the conversion covers all of
    // it. spawnConversion looks for the word "peak" and the blank after it.
    std::printf("%.1f\tpeak %ld\n", stamp(), peakResidentKilobytes());
    veltrane::UnloadIMAManager();
    veltrane::UnloadAudiere();
    return outcome == veltrane::ConversionOutcome::Written ? 0 : 1;
}

// What the parent learns from the child. The exit status stays -1 unless the child exits by
// itself, and the lines keep the order in which they were printed.
struct ChildResult {
    int exitStatus = -1;
    long peakKilobytes = 0;
    std::vector<std::pair<double, std::string>> lines;
};

// Starts this program again, collects its output until it ends and splits that into stamped lines.
// A pipe or a start that fails throws; a conversion that fails only shows in exitStatus.
ChildResult spawnConversion(const std::string& self, const std::vector<std::string>& arguments) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        throw std::runtime_error("pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    // With the three paths from main this makes five arguments, the count by which main recognises
    // the child.
    std::vector<std::string> argumentTexts = {self, "--convert"};
    argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
    // These pointers lead into argumentTexts, which must not change until posix_spawn has
    // returned.
    std::vector<char*> argv;
    for (std::string& text : argumentTexts) {
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    const int spawnError =
        posix_spawn(&child, self.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to give up its own write end, or the read loop below would never see the end
    // of the output.
    close(pipeEnds[1]);
    if (spawnError != 0) {
        close(pipeEnds[0]);
        throw std::runtime_error("cannot start the conversion");
    }
    ChildResult result;
    std::string output;
    char chunk[4096];
    ssize_t count = 0;
    // Read to the end before waiting: a child blocked on a full pipe would never exit, and waitpid
    // would never return.
    while ((count = read(pipeEnds[0], chunk, sizeof chunk)) > 0) {
        output.append(chunk, static_cast<size_t>(count));
    }
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::istringstream stream(output);
    std::string line;
    while (std::getline(stream, line)) {
        const auto tab = line.find('\t');
        // "812.4", a tab and "Track #0: Writing" become the pair 812.4 and that text. "peak 51200"
        // after the tab sets peakKilobytes to 51200 and stays out of the lines. Output without a
        // tab is dropped.
        if (tab != std::string::npos) {
            const std::string text = line.substr(tab + 1);
            if (text.rfind("peak ", 0) == 0) {
                result.peakKilobytes = std::stol(text.substr(5));
            } else {
                result.lines.emplace_back(std::stod(line.substr(0, tab)), text);
            }
        }
    }
    return result;
}

// The stamp of the first line that begins with the prefix. The prefixes must match the engine's
// log wording to the letter; one that is not found throws, which ends the benchmark with status 1.
double timeOf(const ChildResult& result, const std::string& prefix) {
    for (const auto& [milliseconds, text] : result.lines) {
        if (text.rfind(prefix, 0) == 0) {
            return milliseconds;
        }
    }
    throw std::runtime_error("no log line beginning with \"" + prefix + "\"");
}

// -1 when the file cannot be examined. The word struct is needed because stat also names the
// function.
off_t fileSize(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--convert") {
        return runConversion(argv[2], argv[3], argv[4]);
    }
    try {
        veltrane::test::TempFolder folder;
        const std::string wavPath = folder.file("track0.wav");
        const std::string mp3Path = folder.file("track1.mp3");
        const std::string xaPath = folder.file("out.xa");
        std::cout << "Generating two 5-minute 44.1 kHz stereo tracks (WAV, MP3)..." << std::endl;
        const auto signal = veltrane::test::chordSignal(sampleRate);
        veltrane::test::writeAudioFile(wavPath, veltrane::test::AudioFileType::Wav16, 2, sampleRate,
                                       trackFrameCount, signal);
        veltrane::test::writeAudioFile(mp3Path, veltrane::test::AudioFileType::Mp3, 2, sampleRate,
                                       trackFrameCount, signal);

        // The link leads to the running program's own file, whatever name or folder it was started
        // from.
        const ChildResult result = spawnConversion("/proc/self/exe", {xaPath, wavPath, mp3Path});
        // Printed before the status is checked, so that a failed run shows its log too.
        for (const auto& [milliseconds, text] : result.lines) {
            std::printf("  %9.1f ms  %s\n", milliseconds, text.c_str());
        }
        if (result.exitStatus != 0) {
            std::cerr << "the conversion did not write its file (exit " << result.exitStatus
                      << ")\n";
            return 1;
        }

        // The decoded size counts what the stage allocates: 4 bytes a frame as
        // the decoder reports the lengths, close to the nominal 5 minutes.
        const double decodedMiB = 2.0 * trackFrameCount * 4 / mebibyte;
        // 2 x 13,230,000 frames x 4 bytes are about 100.9 MiB, which puts the limit at about 151.2
        // MiB.
        const double limitMiB = 1.3 * decodedMiB + 20.0;
        const double peakMiB = result.peakKilobytes / 1024.0;

        // Each stage lasts from its own first line to the first line of the next, so the stages
        // add up to the total. Both tracks load before compression begins: the WAV from loading0
        // to loading1, the MP3 from loading1 to compressing.
        const double started = timeOf(result, "start");
        const double loading0 = timeOf(result, "Track #0: Loading samples");
        const double loading1 = timeOf(result, "Track #1: Loading samples");
        const double compressing = timeOf(result, "Track #0: Compressing");
        const double writing = timeOf(result, "Track #0: Writing");
        const double done = timeOf(result, "XA: Convertion done!");
        const double decodeTime = compressing - loading0;
        const double compressTime = writing - compressing;
        const double writeTime = done - writing;

        const veltrane::xa::XAInspection written =
            veltrane::xa::inspectXA(veltrane::xa::FileByteSource(xaPath));
        if (!written.header) {
            throw std::runtime_error("no XA header in " + xaPath);
        }
        const veltrane::TXAHeader& header = *written.header;
        std::printf("\nInputs: WAV %.1f MiB, MP3 %.1f MiB; XA file %.1f MiB (%d Hz, tracks of "
                    "%d and %d bytes at %d and %d)\n",
                    fileSize(wavPath) / mebibyte, fileSize(mp3Path) / mebibyte,
                    written.fileByteLength / mebibyte, header.SampleRate, header.Track0Size,
                    header.Track1Size, header.Track0Offset, header.Track1Offset);
        std::printf("Peak resident memory of the conversion: %.1f MiB (limit 1.3 x %.1f MiB "
                    "decoded + 20 MiB = %.1f MiB): %s\n",
                    peakMiB, decodedMiB, limitMiB, peakMiB <= limitMiB ? "within" : "OVER");
        std::printf(
            "Time: open, check and buffer allocation %.0f ms, decode %.0f ms (WAV %.0f, MP3 %.0f), "
            "compress %.0f ms, write %.0f ms, total %.0f ms\n",
            loading0 - started, decodeTime, loading1 - loading0, compressing - loading1,
            compressTime, writeTime, done - started);
        std::printf("Decoding is %.0f %% of the run: %s\n", 100.0 * decodeTime / (done - started),
                    decodeTime > compressTime + writeTime ? "dominant" : "NOT dominant");
        // Only the memory limit decides the status here; the verdict on decoding time is for
        // information.
        return peakMiB <= limitMiB ? 0 : 1;
    } catch (const std::exception& error) {
        std::cerr << "benchmark failed: " << error.what() << "\n";
        return 1;
    }
}
