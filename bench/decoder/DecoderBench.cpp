// Decoding speed and peak memory of the decoder module for a 5-minute
// 44.1 kHz stereo track in each input format.
//
// Every decode runs in a child process of its own (this program started
// again with --decode), so that its peak resident memory is the decode's
// alone and not the fixture generation's. Two ways of reading are measured:
// streaming (one second at a time, into one reused buffer: the module's own
// footprint) and whole (one read of getLength() frames into a buffer sized
// beforehand, as the engine loads a track).
//
// Usage: decoder_bench [seconds]   (default 300)
#include "platform/SharedModule.h"
#include "tests/support/TestSupport.h"

#include "modules/audiere/include/audiere.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using veltrane::test::AudioFileType;

constexpr double kMebibyte = 1024.0 * 1024.0;

struct Input {
    const char* name;
    const char* fileName;
    AudioFileType type;
    int sampleRate;
};

// Opus knows no 44.1 kHz; libsndfile writes it at 48 kHz.
const Input kInputs[] = {
    {"WAV 16-bit", "track.wav", AudioFileType::Wav16, 44100},
    {"WAV float", "track-float.wav", AudioFileType::WavFloat, 44100},
    {"FLAC", "track.flac", AudioFileType::Flac, 44100},
    {"MP3", "track.mp3", AudioFileType::Mp3, 44100},
    {"Ogg Vorbis", "track.ogg", AudioFileType::Ogg, 44100},
    {"Opus (48 kHz)", "track.opus", AudioFileType::Opus, 48000},
};

// A chord with a slow tremolo and a little noise: something for the lossy
// encoders to work on throughout.
veltrane::test::SignalFunction musicLikeSignal(int sampleRate) {
    const auto chord = veltrane::test::chordSignal(sampleRate);
    return [chord, sampleRate](std::int64_t frame, int channel) {
        const double seconds = static_cast<double>(frame) / sampleRate;
        const double tremolo = 0.75 + 0.25 * std::sin(std::numbers::pi * seconds);
        const auto hash = static_cast<std::uint32_t>(frame * 2654435761u + channel * 40503u);
        const double noise = (static_cast<double>(hash >> 8) / 16777216.0 - 0.5) * 0.02;
        return chord(frame, channel) * tremolo + noise;
    };
}

// A "Vm..." figure of /proc/self/status in MiB. The high-water mark VmHWM
// belongs to this program image alone; ru_maxrss would carry over the
// parent's from before the exec.
double statusMebibytes(const char* field) {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) {
        return 0.0;
    }
    const std::string prefix = std::string(field) + ":";
    char line[256];
    long kibibytes = 0;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::string(line).rfind(prefix, 0) == 0) {
            kibibytes = std::atol(line + prefix.size());
        }
    }
    std::fclose(status);
    return static_cast<double>(kibibytes) / 1024.0;
}

// The child: decode path through the module and print frames, length,
// open seconds, decode seconds, resident MiB before opening and peak MiB.
int decode(const std::string& path, bool whole) {
    const auto module = veltrane::platform::SharedModule::load(
        veltrane::test::builtProgramFolder() + veltrane::platform::moduleFileName("audiere"));
    const auto open =
        reinterpret_cast<decltype(&AdrOpenSampleSource)>(module.symbol("AdrOpenSampleSource"));
    if (open == nullptr) {
        std::fprintf(stderr, "the decoder module cannot be loaded\n");
        return 2;
    }
    const double residentBeforeOpen = statusMebibytes("VmRSS");
    const auto openStart = Clock::now();
    audiere::SampleSource* source = open(path.c_str(), audiere::FF_AUTODETECT);
    if (source == nullptr) {
        std::fprintf(stderr, "cannot open %s\n", path.c_str());
        return 1;
    }
    source->ref();
    int channelCount = 0;
    int sampleRate = 0;
    audiere::SampleFormat format{};
    source->getFormat(channelCount, sampleRate, format);
    const int length = source->getLength();
    const auto decodeStart = Clock::now();
    std::int64_t frameCount = 0;
    if (whole) {
        std::vector<std::int16_t> buffer(static_cast<std::size_t>(length) * channelCount);
        frameCount = source->read(length, buffer.data());
    } else {
        std::vector<std::int16_t> buffer(static_cast<std::size_t>(sampleRate) * channelCount);
        for (int count; (count = source->read(sampleRate, buffer.data())) > 0;) {
            frameCount += count;
        }
    }
    const auto end = Clock::now();
    source->unref();
    std::printf("%lld\t%d\t%.6f\t%.6f\t%.3f\t%.3f\n", static_cast<long long>(frameCount), length,
                std::chrono::duration<double>(decodeStart - openStart).count(),
                std::chrono::duration<double>(end - decodeStart).count(), residentBeforeOpen,
                statusMebibytes("VmHWM"));
    return frameCount == length ? 0 : 1;
}

struct ChildResult {
    bool ok = false;
    long long frameCount = 0;
    int length = 0;
    double openSeconds = 0.0;
    double decodeSeconds = 0.0;
    double residentBeforeOpenMebibytes = 0.0;
    double peakMebibytes = 0.0;
};

ChildResult runChild(const std::string& path, const char* mode) {
    ChildResult result;
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    const std::string self = "/proc/self/exe";
    std::vector<std::string> arguments{"decoder_bench", "--decode", path, mode};
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, self.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    std::string output;
    char chunk[256];
    for (ssize_t count; (count = read(pipeEnds[0], chunk, sizeof chunk)) > 0;) {
        output.append(chunk, static_cast<std::size_t>(count));
    }
    close(pipeEnds[0]);
    if (spawned != 0) {
        return result;
    }
    int status = 0;
    waitpid(child, &status, 0);
    result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
                std::sscanf(output.c_str(), "%lld\t%d\t%lf\t%lf\t%lf\t%lf", &result.frameCount,
                            &result.length, &result.openSeconds, &result.decodeSeconds,
                            &result.residentBeforeOpenMebibytes, &result.peakMebibytes) == 6;
    return result;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--decode") {
        return decode(argv[2], std::string(argv[3]) == "whole");
    }
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 300;
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: decoder_bench [seconds]\n");
        return 2;
    }

    veltrane::test::TempFolder folder;
    std::printf("Decoder module: %d s stereo tracks, generated in %s\n\n", seconds,
                folder.path().c_str());
    std::printf("%-14s %8s %10s %8s %12s %9s %12s %9s\n", "format", "file MiB", "frames", "open ms",
                "stream f/s", "peak MiB", "whole f/s", "peak MiB");
    bool allOk = true;
    double baselineMebibytes = 0.0;
    for (const Input& input : kInputs) {
        const std::string path = folder.file(input.fileName);
        const std::int64_t frameCount = static_cast<std::int64_t>(seconds) * input.sampleRate;
        veltrane::test::writeAudioFile(path, input.type, 2, input.sampleRate, frameCount,
                                       musicLikeSignal(input.sampleRate));
        const double fileMebibytes =
            static_cast<double>(veltrane::test::readFileBytes(path).size()) / kMebibyte;
        const ChildResult streaming = runChild(path, "stream");
        const ChildResult whole = runChild(path, "whole");
        if (!streaming.ok || !whole.ok) {
            std::printf("%-14s failed to decode\n", input.name);
            allOk = false;
            continue;
        }
        baselineMebibytes = streaming.residentBeforeOpenMebibytes;
        std::printf("%-14s %8.1f %10d %8.1f %12.0f %9.1f %12.0f %9.1f\n", input.name, fileMebibytes,
                    streaming.length, streaming.openSeconds * 1000.0,
                    static_cast<double>(streaming.frameCount) / streaming.decodeSeconds,
                    streaming.peakMebibytes,
                    static_cast<double>(whole.frameCount) / whole.decodeSeconds,
                    whole.peakMebibytes);
        std::fflush(stdout);
        std::remove(path.c_str());
    }
    std::printf("\nopen: detection and exact length; f/s: frames decoded per second;\n"
                "peak: the decoding process's peak resident memory (VmHWM), of which\n"
                "%.1f MiB are the process with the module loaded, before opening;\n"
                "whole: one read into a buffer of frames x 4 bytes, which the peak includes.\n",
                baselineMebibytes);
    return allOk ? 0 : 1;
}
