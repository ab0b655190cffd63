// Measures the compressor: encode speed (times real time) and signal-to-noise
// ratio through the decoder, for the textbook greedy encoder and the search
// encoder, on generated stereo music of four characters.
//
//   compressor_bench [--seconds N] [--survivors K] [--spread S] [--starts N] [--probe N]
//                    [--genre 0..3]
#include "BlockFormat.h"
#include "BlockLayout.h"
#include "GreedyBlockEncoder.h"
#include "MusicSignals.h"
#include "SearchBlockEncoder.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace veltrane;

namespace {

constexpr int kSampleRate = 44100;
constexpr int kChannelCount = 2;
constexpr int kBlockByteLength = 2048;

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

template <typename Encoder>
std::vector<std::uint8_t> encodeTrack(const ima::BlockLayout& layout, Encoder& encoder,
                                      const std::vector<std::int16_t>& samples) {
    const std::int64_t frameCount = static_cast<std::int64_t>(samples.size()) / kChannelCount;
    const std::int64_t blockCount = layout.blockCountForFrames(frameCount);
    std::vector<std::uint8_t> codes(static_cast<std::size_t>(blockCount * layout.blockByteLength()));
    for (std::int64_t block = 0; block < blockCount; ++block) {
        const std::int64_t firstFrame = block * layout.framesPerBlock();
        const auto frames = static_cast<int>(
            std::min<std::int64_t>(layout.framesPerBlock(), frameCount - firstFrame));
        encoder.encodeBlock(samples.data() + firstFrame * kChannelCount, frames,
                            codes.data() + block * layout.blockByteLength());
    }
    return codes;
}

double signalToNoise(const ima::BlockLayout& layout, const std::vector<std::uint8_t>& codes,
                     const std::vector<std::int16_t>& samples) {
    std::vector<std::int16_t> decoded(static_cast<std::size_t>(layout.samplesPerBlock()));
    double signal = 0.0;
    double noise = 0.0;
    std::size_t position = 0;
    for (std::size_t offset = 0; offset < codes.size(); offset += layout.blockByteLength()) {
        ima::decodeBlock(layout, codes.data() + offset, decoded.data());
        for (std::int16_t value : decoded) {
            if (position == samples.size())
                break;
            const double original = samples[position++];
            signal += original * original;
            noise += (original - value) * (original - value);
        }
    }
    return noise == 0.0 ? 999.0 : 10.0 * std::log10(signal / noise);
}

} // namespace

int main(int argc, char** argv) {
    double seconds = 300.0;
    ima::SearchSettings settings;
    int onlyGenre = -1;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const double value = std::atof(argv[i + 1]);
        if (option == "--seconds")
            seconds = value;
        else if (option == "--survivors")
            settings.survivorCount = static_cast<int>(value);
        else if (option == "--spread")
            settings.magnitudeSpread = static_cast<int>(value);
        else if (option == "--starts")
            settings.startIndexCount = static_cast<int>(value);
        else if (option == "--probe")
            settings.startProbeFrameCount = static_cast<int>(value);
        else if (option == "--per-index")
            settings.perIndex = static_cast<int>(value);
        else if (option == "--opposite-below")
            settings.oppositeBelow = static_cast<int>(value);
        else if (option == "--opposite-magnitudes")
            settings.oppositeMagnitudes = static_cast<int>(value);
        else if (option == "--structured")
            settings.structured = static_cast<int>(value);
        else if (option == "--low-extra")
            settings.lowExtra = static_cast<int>(value);
        else if (option == "--genre")
            onlyGenre = static_cast<int>(value);
        else {
            std::fprintf(stderr, "unknown option %s\n", option.c_str());
            return 2;
        }
    }
    const auto layout = *ima::BlockLayout::create(kBlockByteLength, kChannelCount);
    const auto frameCount = static_cast<std::int64_t>(seconds * kSampleRate);
    std::printf("%.0f s of 44100 Hz stereo per track, blocks of %d bytes (%d frames)\n", seconds,
                kBlockByteLength, layout.framesPerBlock());
    std::printf("search: %d survivors, spread %d, %d starts probed over %d frames\n\n",
                settings.survivorCount, settings.magnitudeSpread, settings.startIndexCount,
                settings.startProbeFrameCount);
    std::printf("%-14s %9s %9s %8s %11s %11s\n", "track", "greedy dB", "search dB", "gain dB",
                "greedy xRT", "search xRT");
    double gainSum = 0.0;
    int trackCount = 0;
    for (bench::Genre genre : bench::kAllGenres) {
        if (onlyGenre >= 0 && static_cast<int>(genre) != onlyGenre)
            continue;
        const std::vector<std::int16_t> samples = bench::renderGenre(genre, kSampleRate, frameCount);

        ima::GreedyBlockEncoder greedy(layout);
        auto start = std::chrono::steady_clock::now();
        const auto greedyCodes = encodeTrack(layout, greedy, samples);
        const double greedySpeed = seconds / secondsSince(start);

        ima::SearchBlockEncoder search(layout, settings);
        start = std::chrono::steady_clock::now();
        const auto searchCodes = encodeTrack(layout, search, samples);
        const double searchSpeed = seconds / secondsSince(start);

        const double greedySnr = signalToNoise(layout, greedyCodes, samples);
        const double searchSnr = signalToNoise(layout, searchCodes, samples);
        std::printf("%-14s %9.2f %9.2f %8.2f %11.0f %11.1f\n", bench::genreName(genre).c_str(),
                    greedySnr, searchSnr, searchSnr - greedySnr, greedySpeed, searchSpeed);
        gainSum += searchSnr - greedySnr;
        ++trackCount;
    }
    std::printf("\naverage gain %.2f dB\n", gainSum / trackCount);
    return 0;
}
