// Measures the compressor on generated 44100 Hz stereo music of four
// characters: encode speed in times real time, on one core (the codec core on
// this thread, timed by the thread's processor time) and on all the cores the
// module uses (the module loaded from the program's folder, timed by the
// clock), and the signal-to-noise ratio through the decoder of the textbook
// greedy encoder and of the search encoder.
//
//   compressor_bench [--seconds N] [--genre 0..3] [--margin N] [--below N] [--above N]
#include "BlockLayout.h"
#include "GreedyBlockEncoder.h"
#include "MusicSignals.h"
#include "SearchBlockEncoder.h"
#include "SharedModule.h"
#include "TrackCodec.h"

#include <IMAMgr.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

using namespace veltrane;

namespace {

constexpr int kSampleRate = 44100;
constexpr int kChannelCount = 2;
constexpr int kBlockByteLength = 2048;
constexpr std::array<unsigned char, 16> kManagerIdentifier = {
    0xAB, 0x60, 0x2A, 0x47, 0x6D, 0x89, 0x93, 0x4E, 0xB7, 0x69, 0x59, 0x33, 0x16, 0x47, 0x30, 0x8D};

double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

double wallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

template <typename Encoder>
std::vector<std::uint8_t> encodeOnThisThread(const ima::BlockLayout& layout, Encoder& encoder,
                                             const std::vector<std::int16_t>& samples) {
    const std::int64_t frameCount = static_cast<std::int64_t>(samples.size()) / kChannelCount;
    const std::int64_t blockCount = layout.blockCountForFrames(frameCount);
    std::vector<std::uint8_t> codes(
        static_cast<std::size_t>(blockCount * layout.blockByteLength()));
    ima::encodeBlockRange(encoder, layout, samples.data(), frameCount, 0, blockCount, codes.data());
    return codes;
}

double signalToNoise(const ima::BlockLayout& layout, const std::vector<std::uint8_t>& codes,
                     const std::vector<std::int16_t>& samples) {
    const std::int64_t blockCount = layout.wholeBlockCount(static_cast<std::int64_t>(codes.size()));
    std::vector<std::int16_t> decoded(
        static_cast<std::size_t>(blockCount * layout.samplesPerBlock()));
    ima::decodeBlocks(layout, codes.data(), blockCount, decoded.data());
    double signal = 0.0;
    double noise = 0.0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double original = samples[i];
        signal += original * original;
        noise += (original - decoded[i]) * (original - decoded[i]);
    }
    return noise == 0.0 ? 999.0 : 10.0 * std::log10(signal / noise);
}

struct ModuleEncoding {
    std::vector<std::uint8_t> codes;
    double seconds = 0.0; // wall clock of IMALoadSamples
};

// The engine's sequence through the real module.
ModuleEncoding encodeThroughModule(const platform::SharedModule& module,
                                   const std::vector<std::int16_t>& samples) {
    auto getManager = reinterpret_cast<decltype(&::GetIMAManager)>(module.symbol("GetIMAManager"));
    auto release =
        reinterpret_cast<decltype(&::ReleaseIMAManager)>(module.symbol("ReleaseIMAManager"));
    auto load = reinterpret_cast<decltype(&::IMALoadSamples)>(module.symbol("IMALoadSamples"));
    auto size =
        reinterpret_cast<decltype(&::IMAGetCompressedSize)>(module.symbol("IMAGetCompressedSize"));
    auto compress = reinterpret_cast<decltype(&::IMACompress)>(module.symbol("IMACompress"));
    ModuleEncoding result;
    const std::int32_t handle =
        getManager(kBlockByteLength, 0, kChannelCount, kManagerIdentifier.data());
    if (handle < 0)
        return result;
    const double start = wallSeconds();
    load(handle, samples.data(), static_cast<std::int32_t>(samples.size()));
    result.seconds = wallSeconds() - start;
    result.codes.resize(static_cast<std::size_t>(std::max(size(handle), 0)));
    compress(handle, result.codes.data());
    release(handle);
    return result;
}

} // namespace

int main(int argc, char** argv) {
    double seconds = 300.0;
    int onlyGenre = -1;
    ima::SearchSettings settings;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const int value = std::atoi(argv[i + 1]);
        if (option == "--seconds")
            seconds = std::atof(argv[i + 1]);
        else if (option == "--genre")
            onlyGenre = value;
        else if (option == "--margin")
            settings.trellis.marginSixteenths = value;
        else if (option == "--below")
            settings.trellis.windowBelow = value;
        else if (option == "--above")
            settings.trellis.windowAbove = value;
        else {
            std::fprintf(stderr, "unknown option %s\n", option.c_str());
            return 2;
        }
    }
    const auto module = platform::SharedModule::load(std::string(VELTRANE_PROGRAM_DIR "/") +
                                                     platform::moduleFileName("IMAMgr"));
    const auto layout = *ima::BlockLayout::create(kBlockByteLength, kChannelCount);
    const auto frameCount = static_cast<std::int64_t>(seconds * kSampleRate);
    std::printf("%.0f s of 44100 Hz stereo per track, blocks of %d bytes (%d frames per block)\n",
                seconds, kBlockByteLength, layout.framesPerBlock());
    std::printf("search: margin %d/16 step^2, step indices %d below and %d above the best\n",
                settings.trellis.marginSixteenths, settings.trellis.windowBelow,
                settings.trellis.windowAbove);
    std::printf("speed: times real time; one core = processor time of one thread, module = "
                "clock time of IMALoadSamples with its threads\n\n");
    std::printf("%-14s %9s %9s %8s | %10s %10s %10s\n", "track", "greedy dB", "search dB",
                "gain dB", "greedy 1c", "search 1c", "module");
    double gainSum = 0.0;
    double worstGain = 1e9;
    double searchSeconds = 0.0;
    double moduleSeconds = 0.0;
    int trackCount = 0;
    bool moduleAgrees = true;
    for (bench::Genre genre : bench::kAllGenres) {
        if (onlyGenre >= 0 && static_cast<int>(genre) != onlyGenre)
            continue;
        const std::vector<std::int16_t> samples =
            bench::renderGenre(genre, kSampleRate, frameCount);

        ima::GreedyBlockEncoder greedy(layout);
        double start = threadSeconds();
        const auto greedyCodes = encodeOnThisThread(layout, greedy, samples);
        const double greedyTime = threadSeconds() - start;

        ima::SearchBlockEncoder search(layout, settings);
        start = threadSeconds();
        const auto searchCodes = encodeOnThisThread(layout, search, samples);
        const double searchTime = threadSeconds() - start;

        double moduleSpeed = 0.0;
        // The module encodes with the default settings only.
        const ima::TrellisSettings defaults;
        const bool defaultSettings =
            settings.trellis.marginSixteenths == defaults.marginSixteenths &&
            settings.trellis.windowBelow == defaults.windowBelow &&
            settings.trellis.windowAbove == defaults.windowAbove;
        if (module.isLoaded() && defaultSettings) {
            const ModuleEncoding encoded = encodeThroughModule(module, samples);
            moduleAgrees = moduleAgrees && encoded.codes == searchCodes;
            moduleSpeed = seconds / encoded.seconds;
            moduleSeconds += encoded.seconds;
        }
        const double greedySnr = signalToNoise(layout, greedyCodes, samples);
        const double searchSnr = signalToNoise(layout, searchCodes, samples);
        std::printf("%-14s %9.2f %9.2f %8.2f | %10.0f %10.1f %10.1f\n",
                    bench::genreName(genre).c_str(), greedySnr, searchSnr, searchSnr - greedySnr,
                    seconds / greedyTime, seconds / searchTime, moduleSpeed);
        std::fflush(stdout);
        gainSum += searchSnr - greedySnr;
        worstGain = std::min(worstGain, searchSnr - greedySnr);
        searchSeconds += searchTime;
        ++trackCount;
    }
    if (trackCount == 0)
        return 2;
    std::printf("\naverage gain %.2f dB, smallest %.2f dB\n", gainSum / trackCount, worstGain);
    std::printf("search encoder: %.1f x real time on one core",
                seconds * trackCount / searchSeconds);
    if (moduleSeconds > 0.0)
        std::printf(", %.1f x through the module (%s the one-core bytes)",
                    seconds * trackCount / moduleSeconds,
                    moduleAgrees ? "same as" : "DIFFERENT FROM");
    std::printf("\n");
    return moduleAgrees ? 0 : 1;
}
