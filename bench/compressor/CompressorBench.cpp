// Measures the compressor on generated stereo music of nine characters at
// 22.05, 44.1 and 48 kHz: the signal-to-noise ratio through the games'
// decoder of the textbook greedy encoder, of the module's search encoder and
// of ffmpeg's trellis encoder (-c:a adpcm_ima_wav -trellis 8, the same 2048-
// byte blocks) and of adpcm-xq when its program is given (-8 -f, the
// strongest lookahead without noise shaping, 2048-byte blocks); how many channels of blocks kept
// the textbook encoding because the search's was worse (fallback), and in how many the module is
// worse than the textbook encoder whose step index runs on from block to
// block (must be 0); and the encoding speed in times real time on one core
// (the codec core on this thread, timed by the thread's processor time) and
// on both (the module loaded from the program's folder, with its threads,
// timed by the clock).
//
//   compressor_bench [--seconds N] [--genre 0..8] [--margin N] [--below N] [--rail-below N]
//                    [--above N] [--reach N]
//                    [--kernels generic|avx2|avx512]
//                    [--no-ffmpeg] [--adpcm-xq PATH]
#include "bench/compressor/ImaWav.h"
#include "bench/compressor/MusicSignals.h"
#include "engine/IMAHeader.h"
#include "modules/imamgr/codec/BlockLayout.h"
#include "modules/imamgr/codec/GreedyBlockEncoder.h"
#include "modules/imamgr/codec/SearchBlockEncoder.h"
#include "modules/imamgr/codec/TrackCodec.h"
#include "platform/SharedModule.h"

#include "modules/imamgr/include/IMAMgr.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <type_traits>
#include <utility>
#include <vector>

using namespace veltrane;

namespace {

constexpr int kChannelCount = 2;
// The module, both encoders on this thread and the two outside programs all get this block size,
// so each pays the same header overhead and the SNR columns can be compared.
constexpr int kBlockByteLength = 2048;

// One input of the benchmark: the kind of music to render and the rate to render it at.
struct Signal {
    bench::Genre genre;
    int sampleRate;
};

// The kinds of music, each at a rate that such music comes at.
constexpr Signal kSignals[] = {
    {bench::Genre::DenseBright, 22050},    {bench::Genre::LoudRock, 44100},
    {bench::Genre::QuietAmbient, 44100},   {bench::Genre::Electronic, 48000},
    {bench::Genre::Orchestral, 48000},     {bench::Genre::LoudFullScale, 44100},
    {bench::Genre::OffsetClipped, 44100},  {bench::Genre::BandLimitedRock, 22050},
    {bench::Genre::OffsetPlateaus, 48000},
};

// Counts the calling thread alone, so other processes and the module's threads do not disturb the
// one-core figures. The starting point has no meaning; callers subtract two readings.
double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// Processor time of all this process's threads so far.
double processSeconds() {
    // RUSAGE_SELF leaves out child processes. Called before and after the module's work, it
    // includes what the module's own threads used, which threadSeconds would miss.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// The steady clock does not jump when the system time is set. Its epoch is arbitrary, so readings
// serve for differences and, in main, for a folder name.
double wallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

template <typename Encoder>
std::vector<std::uint8_t> encodeOnThisThread(const ima::BlockLayout& layout, Encoder& encoder,
                                             const std::vector<std::int16_t>& samples) {
    // samples holds both channels interleaved, so the frame count is half its size.
    const std::int64_t frameCount = static_cast<std::int64_t>(samples.size()) / kChannelCount;
    const std::int64_t blockCount = layout.blockCountForFrames(frameCount);
    std::vector<std::uint8_t> codes(
        static_cast<std::size_t>(blockCount * layout.blockByteLength()));
    // Chosen at compile time by the encoder's type: the search encoder goes through the
    // whole-track entry point, another encoder through the block range from 0 to blockCount. The
    // branch not taken is not instantiated, so an encoder has to fit its own branch only.
    if constexpr (std::is_same_v<Encoder, ima::SearchBlockEncoder>)
        ima::encodeTrackOnThisThread(encoder, layout, samples.data(), frameCount, codes.data());
    else
        ima::encodeBlockRange(encoder, layout, samples.data(), frameCount, 0, blockCount,
                              codes.data());
    return codes;
}

std::vector<std::int16_t> decode(const ima::BlockLayout& layout,
                                 const std::vector<std::uint8_t>& codes) {
    // The result is a whole number of blocks and can be longer than the track that was encoded.
    // The comparisons below therefore stop at the end of the original samples.
    const std::int64_t blockCount = layout.wholeBlockCount(static_cast<std::int64_t>(codes.size()));
    std::vector<std::int16_t> decoded(
        static_cast<std::size_t>(blockCount * layout.samplesPerBlock()));
    ima::decodeBlocks(layout, codes.data(), blockCount, decoded.data());
    return decoded;
}

double signalToNoise(const std::vector<std::int16_t>& samples,
                     const std::vector<std::int16_t>& decoded) {
    double signal = 0.0;
    double noise = 0.0;
    // Stops at the shorter of the two, so the tail of a last block that the track does not fill is
    // left out.
    for (std::size_t i = 0; i < std::min(samples.size(), decoded.size()); ++i) {
        const double original = samples[i];
        signal += original * original;
        noise += (original - decoded[i]) * (original - decoded[i]);
    }
    // An exact match would divide by zero, so 999 stands for it, as it does for empty input.
    // Otherwise noise at a thousandth of the signal's energy gives 10 * log10(1000) = 30 dB.
    return noise == 0.0 ? 999.0 : 10.0 * std::log10(signal / noise);
}

// Channels of blocks in which a has the larger squared error.
int worseBlockChannels(const ima::BlockLayout& layout, const std::vector<std::int16_t>& samples,
                       const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b) {
    // Both decodings are indexed by the frames of samples, so neither may be shorter than it.
    const std::size_t frameCount = samples.size() / kChannelCount;
    const auto framesPerBlock = static_cast<std::size_t>(layout.framesPerBlock());
    int worse = 0;
    // The last block may be partial and is still judged. With 2041 frames per block, 30 s at 44.1
    // kHz are 1323000 frames: 648 full blocks and one of 432 frames, so 649 blocks and 1298
    // verdicts.
    for (std::size_t first = 0; first < frameCount; first += framesPerBlock)
        for (int channel = 0; channel < kChannelCount; ++channel) {
            // The sums start afresh for each channel of each block, so a gain in one place cannot
            // hide a loss in another, as it could in the SNR of the whole track.
            double errorA = 0.0;
            double errorB = 0.0;
            for (std::size_t frame = first; frame < std::min(frameCount, first + framesPerBlock);
                 ++frame) {
                const std::size_t i = frame * kChannelCount + static_cast<std::size_t>(channel);
                errorA += (static_cast<double>(samples[i]) - a[i]) * (samples[i] - a[i]);
                errorB += (static_cast<double>(samples[i]) - b[i]) * (samples[i] - b[i]);
            }
            // Equal errors do not count, so a block that both encoders coded alike is never
            // reported.
            worse += errorA > errorB ? 1 : 0;
        }
    return worse;
}

// Keeps its empty defaults when the module gives no handle; main then finds the codes different
// from its own.
struct ModuleEncoding {
    std::vector<std::uint8_t> codes;
    double seconds = 0.0;          // wall clock of IMALoadSamples
    double processorSeconds = 0.0; // processor time of all threads in it
};

// The engine's sequence through the real module.
ModuleEncoding encodeThroughModule(const IMAManagerEntryPoints& module,
                                   const std::vector<std::int16_t>& samples) {
    ModuleEncoding result;
    const std::int32_t handle =
        module.GetIMAManager(kBlockByteLength, 0, kChannelCount, IMAManagerIdentifier);
    // A negative handle is a refusal, and there is nothing to release.
    if (handle < 0)
        return result;
    const double start = wallSeconds();
    const double processorStart = processSeconds();
    // Takes the number of values over both channels, not frames. The two clocks enclose this call
    // alone, so fetching the codes afterwards is not part of the time.
    module.IMALoadSamples(handle, samples.data(), static_cast<std::int32_t>(samples.size()));
    result.seconds = wallSeconds() - start;
    result.processorSeconds = processSeconds() - processorStart;
    // A negative size would turn into a huge unsigned one in resize(), so it is raised to 0. The
    // buffer must have its full size before IMACompress writes into it.
    result.codes.resize(static_cast<std::size_t>(std::max(module.IMAGetCompressedSize(handle), 0)));
    module.IMACompress(handle, result.codes.data());
    module.ReleaseIMAManager(handle);
    return result;
}

std::vector<std::uint8_t> readFile(const std::filesystem::path& path) {
    // Binary mode keeps the bytes as they are on every platform. A file that cannot be opened
    // gives an empty vector.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One line of the final table. The peers' SNR values start as NAN, which marks a column without a
// measurement, both when the table is printed and when the worst case is sought.
struct Row {
    std::string name;
    int sampleRate = 0;
    double greedySnr = 0.0;
    double searchSnr = 0.0;
    double ffmpegSnr = NAN;
    double adpcmXqSnr = NAN;
    std::int64_t fallbacks = 0;
    std::int64_t blockChannels = 0;
    int worseThanGreedy = 0;
    double greedySpeed = 0.0;
    double searchSpeed = 0.0;
    double moduleSpeed = 0.0;
    std::filesystem::path wav;
};

// Runs command on each row's WAV file, two at a time, {} standing for the
// file; it writes FILE.suffix, an IMA ADPCM WAV file, whose SNR through the
// games' decoder against the row's samples goes to the row's field. False
// when a command failed (the column then stays empty).
bool measurePeer(std::vector<Row>& rows, const std::vector<std::vector<std::int16_t>>& tracks,
                 const std::filesystem::path& folder, const std::string& command,
                 const std::string& suffix, double Row::*snr) {
    // With -I, xargs takes one whole line of the list per run, so each file needs a line of its
    // own.
    std::string jobs;
    for (const Row& row : rows)
        jobs += row.wav.string() + "\n";
    const std::filesystem::path list = folder / "jobs.txt";
    // The temporary stream is closed at the end of this statement, so the list is complete on disk
    // before the shell reads it.
    std::ofstream(list) << jobs;
    const std::string line = "xargs -P 2 -I{} " + command + " < " + list.string();
    // xargs returns a nonzero status as soon as one of its runs fails, so one bad file is enough
    // to give up the column.
    if (std::system(line.c_str()) != 0)
        return false;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        int rate = 0;
        try {
            const auto decoded = bench::decodeImaWav(readFile(rows[i].wav.string() + suffix), rate);
            // rows and tracks run in parallel: entry i of each belongs to the same signal. The
            // member pointer chooses the column, which lets both peers share this function.
            rows[i].*snr = signalToNoise(tracks[i], decoded);
        } catch (const std::exception&) {
            return false;
        }
    }
    return true;
}

// ffmpeg's trellis encoder (-trellis 8, the same blocks).
void measureFfmpeg(std::vector<Row>& rows, const std::vector<std::vector<std::int16_t>>& tracks,
                   const std::filesystem::path& folder) {
    // xargs puts the file name in place of both {}, so signal0.wav becomes signal0.wav.ima.wav,
    // the name that measurePeer reads back with the same suffix.
    const std::string command = "ffmpeg -nostdin -loglevel error -y -i {} -c:a adpcm_ima_wav "
                                "-block_size " +
                                std::to_string(kBlockByteLength) + " -trellis 8 {}.ima.wav";
    if (!measurePeer(rows, tracks, folder, command, ".ima.wav", &Row::ffmpegSnr))
        std::printf(
            "ffmpeg failed; its column stays empty (scripts/install-deps.sh installs it)\n");
}

// adpcm-xq at its strongest lookahead (-8) without noise shaping (-f), in
// blocks of 2^11 = 2048 bytes at the signal's rate (taken from the WAV file).
void measureAdpcmXq(std::vector<Row>& rows, const std::vector<std::vector<std::int16_t>>& tracks,
                    const std::filesystem::path& folder, const std::string& program) {
    // The path reaches a shell, so it is wrapped in single quotes. A quote inside it closes the
    // string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
    std::string quoted = "'";
    for (char c : program)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    quoted += "'";
    // The block size is passed as an exponent in -b11, so the build stops if the constant changes
    // without it.
    static_assert(kBlockByteLength == 1 << 11);
    const std::string command = quoted + " -q -y -b11 -8 -f {} {}.xq.wav";
    if (!measurePeer(rows, tracks, folder, command, ".xq.wav", &Row::adpcmXqSnr))
        std::printf("adpcm-xq (%s) failed; its column stays empty\n", program.c_str());
}

// Used in both directions, to read --kernels and to print the choice, so a new kernel set needs
// one more entry here.
constexpr std::pair<ima::KernelSet, const char*> kKernelSetNames[] = {
    {ima::KernelSet::Generic, "generic"},
    {ima::KernelSet::Avx2, "avx2"},
    {ima::KernelSet::Avx512, "avx512"},
};

std::optional<ima::KernelSet> kernelSetNamed(const std::string& name) {
    for (const auto& [set, setName] : kKernelSetNames)
        if (name == setName)
            return set;
    return std::nullopt;
}

const char* kernelSetName(ima::KernelSet kernels) {
    for (const auto& [set, setName] : kKernelSetNames)
        if (set == kernels)
            return setName;
    return "?";
}

} // namespace

int main(int argc, char** argv) {
    double seconds = 30.0;
    int onlyGenre = -1;
    bool withFfmpeg = true;
    std::string adpcmXq;
    ima::SearchSettings settings;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // The one option without a value. It has to be handled before the check below, which would
        // otherwise demand one or swallow the next option.
        if (option == "--no-ffmpeg") {
            withFfmpeg = false;
            continue;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "%s needs a value\n", option.c_str());
            return 2;
        }
        // Steps past the value, so the loop goes on with the next option.
        const char* value = argv[++i];
        if (option == "--seconds")
            seconds = std::atof(value);
        else if (option == "--adpcm-xq")
            adpcmXq = value;
        else if (option == "--genre")
            onlyGenre = std::atoi(value);
        else if (option == "--margin")
            settings.trellis.marginSixteenths = std::atoi(value);
        else if (option == "--rail-below")
            settings.trellis.railWindowBelow = std::atoi(value);
        else if (option == "--below")
            settings.trellis.windowBelow = std::atoi(value);
        else if (option == "--above")
            settings.trellis.windowAbove = std::atoi(value);
        else if (option == "--reach")
            settings.trellis.reachFrames = std::atoi(value);
        else if (option == "--kernels") {
            const std::optional<ima::KernelSet> kernels = kernelSetNamed(value);
            if (!kernels) {
                std::fprintf(stderr, "unknown kernels %s (generic, avx2 or avx512)\n", value);
                return 2;
            }
            settings.kernels = *kernels;
        } else {
            std::fprintf(stderr, "unknown option %s\n", option.c_str());
            return 2;
        }
    }
    // Without the module the benchmark still runs: hasAllEntryPoints() below skips its part, its
    // speed column stays 0 and moduleAgrees stays true.
    const IMAManagerBinding module(platform::SharedModule::load(
        std::string(VELTRANE_PROGRAM_DIR "/") + platform::moduleFileName("IMAMgr")));
    const auto layout = *ima::BlockLayout::create(kBlockByteLength, kChannelCount);
    // The module encodes with the default settings only.
    const ima::TrellisSettings defaults;
    // The kernels are left out of the comparison on purpose of the check below: with --kernels
    // generic the module's bytes are still compared with those made here.
    const bool defaultSettings = settings.trellis == defaults;
    std::printf("%.0f s of stereo per signal, blocks of %d bytes (%d frames per block)\n", seconds,
                kBlockByteLength, layout.framesPerBlock());
    std::printf("search: margin %d/16 step^2, step indices %d below (%d near a rail) and %d "
                "above the best, and up to the jumps of the next %d samples\n",
                settings.trellis.marginSixteenths, settings.trellis.windowBelow,
                settings.trellis.railWindowBelow, settings.trellis.windowAbove,
                settings.trellis.reachFrames);
    // Checked before an encoder is built with these kernels, since running instructions that the
    // processor lacks would end the program.
    if (!ima::processorRuns(settings.kernels)) {
        std::fprintf(stderr, "this processor or build does not run the %s kernels\n",
                     kernelSetName(settings.kernels));
        return 2;
    }
    // The module always runs the fastest.
    std::printf("vector kernels: %s on one core, %s in the module\n",
                kernelSetName(settings.kernels), kernelSetName(ima::fastestKernelSet()));

    // The clock in microseconds keeps the folders of separate runs apart: 1234.5 s gives the
    // suffix 1234500000.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        ("compressor_bench." + std::to_string(static_cast<long long>(wallSeconds() * 1e6)));
    std::filesystem::create_directories(folder);
    std::vector<Row> rows;
    std::vector<std::vector<std::int16_t>> tracks;
    // Stays false once a single signal differs.
    bool moduleAgrees = true;
    double searchSeconds = 0.0;
    double moduleSeconds = 0.0;
    double moduleProcessorSeconds = 0.0;
    double audioSeconds = 0.0;
    for (std::size_t s = 0; s < std::size(kSignals); ++s) {
        // Compares the value of the enumeration, not the position in kSignals. A negative number
        // keeps every signal.
        if (onlyGenre >= 0 && static_cast<int>(kSignals[s].genre) != onlyGenre)
            continue;
        const Signal signal = kSignals[s];
        std::vector<std::int16_t> samples =
            bench::renderGenre(signal.genre, signal.sampleRate,
                               static_cast<std::int64_t>(seconds * signal.sampleRate));
        Row row;
        row.name = bench::genreName(signal.genre);
        row.sampleRate = signal.sampleRate;

        // Both encoders are built anew for each signal, so neither state nor counters pass from
        // one track to the next.
        ima::GreedyBlockEncoder greedy(layout);
        double start = threadSeconds();
        const auto greedyCodes = encodeOnThisThread(layout, greedy, samples);
        // Seconds of audio per second of processor time: 30 s encoded in 0.05 s is a speed of 600.
        row.greedySpeed = seconds / (threadSeconds() - start);

        ima::SearchBlockEncoder search(layout, settings);
        start = threadSeconds();
        const auto searchCodes = encodeOnThisThread(layout, search, samples);
        const double searchTime = threadSeconds() - start;
        row.searchSpeed = seconds / searchTime;
        searchSeconds += searchTime;
        audioSeconds += seconds;
        // The counters are filled while encoding, so they are read after encodeOnThisThread.
        row.fallbacks = search.fallbackCount();
        row.blockChannels = search.channelBlockCount();

        // With other trellis settings the module's bytes would rightly differ, so neither its
        // speed nor its agreement is taken.
        if (module.hasAllEntryPoints() && defaultSettings) {
            const ModuleEncoding encoded = encodeThroughModule(module.entries(), samples);
            // Compares every byte, so the module's threads must give exactly what one thread
            // gives.
            moduleAgrees = moduleAgrees && encoded.codes == searchCodes;
            row.moduleSpeed = seconds / encoded.seconds;
            moduleSeconds += encoded.seconds;
            moduleProcessorSeconds += encoded.processorSeconds;
        }
        const auto greedyDecoded = decode(layout, greedyCodes);
        const auto searchDecoded = decode(layout, searchCodes);
        row.greedySnr = signalToNoise(samples, greedyDecoded);
        row.searchSnr = signalToNoise(samples, searchDecoded);
        // The order of the last two arguments matters: this counts where the search result has the
        // larger error.
        row.worseThanGreedy = worseBlockChannels(layout, samples, searchDecoded, greedyDecoded);
        row.wav = folder / ("signal" + std::to_string(s) + ".wav");
        // The outside programs get the very samples encoded above, and the rate from the WAV
        // header.
        const auto wav = bench::pcmWav(samples, signal.sampleRate);
        std::ofstream(row.wav, std::ios::binary)
            .write(reinterpret_cast<const char*>(wav.data()),
                   static_cast<std::streamsize>(wav.size()));
        rows.push_back(row);
        // Moved last, since the measurements and the WAV file above still need the samples. It
        // goes in together with its row, which keeps the two lists parallel.
        tracks.push_back(std::move(samples));
        // Progress goes to stderr, so a redirected table stays free of it.
        std::fprintf(stderr, "  %s encoded\n", row.name.c_str());
    }
    // Happens when --genre names a number that no signal has.
    if (rows.empty())
        return 2;
    if (withFfmpeg)
        measureFfmpeg(rows, tracks, folder);
    if (!adpcmXq.empty())
        measureAdpcmXq(rows, tracks, folder, adpcmXq);
    // Comes after both peers, which read the signals and write their own files in this folder.
    std::filesystem::remove_all(folder);

    std::printf("\nSNR in dB through the games' decoder; fallback = channels of blocks that kept "
                "the textbook encoding;\nworse = channels of blocks worse than the textbook "
                "encoder with its step index carried on (must be 0);\nspeed in times real time: "
                "1 core = processor time of one thread, 2 cores = clock time of the module\n\n");
    std::printf("%-16s %6s | %7s %7s %7s %7s | %7s %7s %7s | %13s %5s | %7s %7s %7s\n", "signal",
                "Hz", "greedy", "search", "ffmpeg", "xq", "-greedy", "-ffmpeg", "-xq", "fallback",
                "worse", "greedy1c", "search1c", "module2c");
    // Starts far above a real difference, so the first measured signal replaces it. If it is still
    // there at the end, no peer was measured and the summary line is left out.
    double worstAgainstFfmpeg = 1e9;
    double worstAgainstAdpcmXq = 1e9;
    int worseTotal = 0;
    std::int64_t fallbackTotal = 0;
    std::int64_t blockChannelTotal = 0;
    for (const Row& row : rows) {
        // Without a peer its two columns say so instead of "nan".
        char peer[2][16] = {"      -", "      -"};
        char againstPeer[2][16] = {"      -", "      -"};
        // The same order as the columns: ffmpeg first, then adpcm-xq.
        const double peerSnr[2] = {row.ffmpegSnr, row.adpcmXqSnr};
        for (int p = 0; p < 2; ++p)
            if (!std::isnan(peerSnr[p])) {
                std::snprintf(peer[p], sizeof peer[p], "%7.2f", peerSnr[p]);
                std::snprintf(againstPeer[p], sizeof againstPeer[p], "%+7.2f",
                              row.searchSnr - peerSnr[p]);
            }
        std::printf("%-16s %6d | %7.2f %7.2f %s %s | %+7.2f %s %s | %5lld of %5lld %5d | %7.0f "
                    "%7.1f %7.1f\n",
                    row.name.c_str(), row.sampleRate, row.greedySnr, row.searchSnr, peer[0],
                    peer[1], row.searchSnr - row.greedySnr, againstPeer[0], againstPeer[1],
                    static_cast<long long>(row.fallbacks),
                    static_cast<long long>(row.blockChannels), row.worseThanGreedy, row.greedySpeed,
                    row.searchSpeed, row.moduleSpeed);
        // A signal without a measurement is skipped, so NAN does not enter the minimum.
        if (!std::isnan(row.ffmpegSnr))
            worstAgainstFfmpeg = std::min(worstAgainstFfmpeg, row.searchSnr - row.ffmpegSnr);
        if (!std::isnan(row.adpcmXqSnr))
            worstAgainstAdpcmXq = std::min(worstAgainstAdpcmXq, row.searchSnr - row.adpcmXqSnr);
        worseTotal += row.worseThanGreedy;
        fallbackTotal += row.fallbacks;
        blockChannelTotal += row.blockChannels;
    }
    std::printf("\nfallback in %lld of %lld channels of blocks; worse than the textbook encoder in "
                "%d\n",
                static_cast<long long>(fallbackTotal), static_cast<long long>(blockChannelTotal),
                worseTotal);
    if (worstAgainstFfmpeg < 1e9)
        std::printf("search against ffmpeg -trellis 8: %+.2f dB on the signal where it is least "
                    "ahead\n",
                    worstAgainstFfmpeg);
    if (worstAgainstAdpcmXq < 1e9)
        std::printf("search against adpcm-xq -8 -f: %+.2f dB on the signal where it is least "
                    "ahead\n",
                    worstAgainstAdpcmXq);
    // Total audio over total time, so slow signals weigh by the time they took: nine signals of 30
    // s encoded in 9 s give 270 / 9 = 30, whatever the single speeds were.
    std::printf("search encoder: %.1f x real time on one core", audioSeconds / searchSeconds);
    if (moduleSeconds > 0.0)
        std::printf(", %.1f x through the module on both cores (%s the one-core bytes)",
                    audioSeconds / moduleSeconds, moduleAgrees ? "same as" : "DIFFERENT FROM");
    std::printf("\n");
    // On an idle machine the module's threads keep about 2 cores busy; less
    // means the machine gave them less, and the clock figures above suffer.
    if (moduleSeconds > 0.0)
        std::printf("module: %.2f cores busy on average while it encoded (processor time / "
                    "clock time)\n",
                    moduleProcessorSeconds / moduleSeconds);
    // Success depends on the bytes and on the comparison with the textbook encoder, not on SNR or
    // speed, so a busy machine or an absent peer does not change the exit status.
    return moduleAgrees && worseTotal == 0 ? 0 : 1;
}
