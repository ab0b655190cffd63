// Time and quality of `veltrane convert --compress` against ffmpeg's IMA
// ADPCM WAV encoder (-c:a adpcm_ima_wav), both fed the same generated
// 5-minute 44.1 kHz stereo MP3, both decoded back with the games' expansion
// (shifts and adds) and compared with the PCM each encoder was given. Times
// are by the clock and in processor time, whose ratio stays meaningful on a
// machine that is busy with other work.
//
//   cli_bench [SECONDS]    (default 300)
#include "bench/compressor/ImaWav.h"
#include "modules/imamgr/codec/ImaTables.h"
#include "tests/cli/AudioMeasures.h"
#include "tests/cli/VeltraneProcess.h"
#include "tests/support/TestSupport.h"
#include "xa/ByteSource.h"
#include "xa/ImaBlockDecoder.h"
#include "xa/TrackExtraction.h"
#include "xa/XAInspection.h"

#include "engine/IMAHeader.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace veltrane;
using namespace veltrane::test;

// The generated MP3, the time axis of the signal and the ten-second window of the lag search all
// use this rate, so a change here moves them together.
constexpr int SourceRate = 44100;

// The decoder the games use, every step built from shifts and adds: the
// codec core's own expansion, applied here to ffmpeg's block layout too.
struct ImaChannelState {
    int predictor = 0;
    int stepIndex = 0;

    // Expects a code from 0 to 15. Bit 3 is the sign and the low three bits are the magnitude:
    // code 4 adds the difference for 4, code 12 (binary 1100) subtracts the same one. The step is
    // read before the index moves, so a code sets the step of the next sample and not its own.
    // Both values are clamped, which keeps the sample within 16 bits and the next lookup inside
    // the step table.
    std::int16_t expand(int code) {
        const int difference =
            ima::expandMagnitude(ima::kStepTable[static_cast<std::size_t>(stepIndex)], code & 7);
        predictor = ima::clampSample(predictor + ((code & 8) ? -difference : difference));
        stepIndex =
            ima::clampStepIndex(stepIndex + ima::kIndexTable[static_cast<std::size_t>(code)]);
        return static_cast<std::int16_t>(predictor);
    }
};

ImaChannelState channelHeader(const std::uint8_t* at) {
    ImaChannelState state;
    // The predictor is stored low byte first, and the cast to 16 bits restores its sign: bytes
    // 0x00 0x80 form 0x8000, which becomes -32768.
    state.predictor = static_cast<std::int16_t>(at[0] | at[1] << 8);
    // 88 is the last index of IMA's 89-entry step table, so a larger byte cannot take the first
    // expand() past its end. The fourth header byte is not read.
    state.stepIndex = std::min<int>(at[2], 88);
    return state;
}

// Our blocks, as the compressor module's header describes them: a 4-byte
// header per channel, then each channel's codes in a run of their own.
std::vector<std::int16_t> decodeOurBlocks(const std::uint8_t* track, std::size_t byteLength,
                                          int blockByteLength) {
    std::vector<std::int16_t> samples;
    // A block of 2048 bytes leaves (2048 - 8) / 2 = 1020 code bytes per channel, which is 2040
    // codes. With the sample in the header that makes 2041 frames.
    const int codeBytesPerChannel = (blockByteLength - 8) / 2;
    // Only whole blocks are decoded; a remainder shorter than a block is ignored. The block length
    // must be positive, or the loop would not advance.
    for (std::size_t block = 0; block + static_cast<std::size_t>(blockByteLength) <= byteLength;
         block += static_cast<std::size_t>(blockByteLength)) {
        const std::uint8_t* at = track + block;
        // Each block starts from its own headers, so nothing carries over from the block before.
        ImaChannelState state[2] = {channelHeader(at), channelHeader(at + 4)};
        std::vector<std::int16_t> channelSamples[2];
        for (int c = 0; c < 2; ++c) {
            // The header's predictor is itself the first sample of the block. It has to be stored
            // before expand() overwrites it.
            channelSamples[c].push_back(static_cast<std::int16_t>(state[c].predictor));
            const std::uint8_t* codes = at + 8 + c * codeBytesPerChannel;
            for (int i = 0; i < codeBytesPerChannel; ++i) {
                // The low half of a byte is the earlier sample: 0xA3 gives code 3, then code 10.
                // Swapping the two calls would also apply the step changes in the wrong order.
                channelSamples[c].push_back(state[c].expand(codes[i] & 0x0F));
                channelSamples[c].push_back(state[c].expand(codes[i] >> 4));
            }
        }
        // Both channels hold the same number of samples, so the first one's length serves for
        // both.
        for (std::size_t i = 0; i < channelSamples[0].size(); ++i) {
            samples.push_back(channelSamples[0][i]);
            samples.push_back(channelSamples[1][i]);
        }
    }
    return samples;
}

class VectorSink : public xa::PcmSink {
public:
    // Appending keeps a track whole and in order when it arrives in several pieces. The parameter
    // hides the member of the same name, hence the explicit this.
    void write(std::span<const std::int16_t> samples) override {
        this->samples.insert(this->samples.end(), samples.begin(), samples.end());
    }
    std::vector<std::int16_t> samples;
};

// Track 0 of an XA file, decoded by the compressor module when compressed.
std::vector<std::int16_t> readXATrack0(const std::string& path, int& sampleRate) {
    const xa::FileByteSource source(path);
    const xa::XAInspection inspection = xa::inspectXA(source);
    // Has to come before the header and the track list are used below.
    if (inspection.hasErrors()) {
        throw std::runtime_error(path + " is not a valid XA file");
    }
    sampleRate = inspection.header->SampleRate;
    // Stays null for an uncompressed track, and extractTrack is then given the null pointer.
    std::unique_ptr<xa::ImaBlockDecoder> decoder;
    if (inspection.format == xa::XATrackFormat::ImaAdpcm) {
        decoder = std::make_unique<xa::ImaBlockDecoder>(inspection.header->BlockSize, 2);
    }
    VectorSink sink;
    xa::extractTrack(source, inspection, inspection.tracks[0], decoder.get(), sink);
    // A member of a local object is not moved implicitly on return; without std::move the whole
    // track would be copied.
    return std::move(sink.samples);
}

std::vector<std::int16_t> rawSamples(const std::vector<std::uint8_t>& bytes) {
    // The division drops an odd last byte. Samples are low byte first: 0x34 0x12 becomes 0x1234.
    std::vector<std::int16_t> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<std::int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    }
    return samples;
}

// The lag (in frames, -maxLag..maxLag) at which b best matches a, by the
// smallest squared difference over the first seconds.
int bestLag(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b, int maxLag) {
    // Counted in frames. Ten seconds are 2 * 10 * 44100 = 882000 values, halved to 441000 frames;
    // a shorter input shrinks the window to its own length.
    const std::size_t window =
        std::min<std::size_t>({a.size(), b.size(), 2u * 10 * SourceRate}) / 2;
    double best = INFINITY;
    int bestLag = 0;
    for (int lag = -maxLag; lag <= maxLag; ++lag) {
        double sum = 0;
        // Staying maxLag frames away from both ends keeps frame + lag inside b for every lag, and
        // gives every lag the same number of terms, so the sums can be compared directly. Looking
        // at every third frame cuts the work to a third.
        for (std::size_t frame = static_cast<std::size_t>(maxLag);
             frame + static_cast<std::size_t>(maxLag) < window; frame += 3) {
            // Only the left channel is compared. A positive lag means that b holds the same sound
            // later than a does.
            const double d = static_cast<double>(a[2 * frame]) -
                             b[2 * (static_cast<std::ptrdiff_t>(frame) + lag)];
            sum += d * d;
        }
        if (sum < best) {
            best = sum;
            bestLag = lag;
        }
    }
    return bestLag;
}

std::vector<std::int16_t> shifted(const std::vector<std::int16_t>& samples, int lagFrames) {
    if (lagFrames <= 0) {
        return samples;
    }
    // Each frame is two values, so a lag of 1000 drops the first 2000 and the old frame 1000
    // becomes frame 0, in line with the other signal.
    return {samples.begin() + 2 * lagFrames, samples.end()};
}

std::string findProgram(const std::string& name) {
    // Folders are tried in the order of PATH and the first match wins. Without a PATH only
    // /usr/bin is searched.
    std::istringstream path(std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin");
    for (std::string folder; std::getline(path, folder, ':');) {
        const std::string candidate = folder + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    // An empty string means that no folder had the program; main tests for it.
    return {};
}

// Processor time (user and system) of the finished child processes so far.
double childProcessorSeconds() {
    // RUSAGE_CHILDREN covers children that have ended and been waited for, and it is a running
    // total. A single run is therefore the difference of two readings.
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) + 1e-6 * static_cast<double>(time.tv_usec);
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct RunTimes {
    double wall = 0.0;      // seconds by the clock
    double processor = 0.0; // seconds of processor time, all threads together
};

// The clock also counts the time the machine gave to other work; the
// processor time does not, so the two ratios together say what a busy
// machine did to the figures.
RunTimes timedRun(const std::string& program, const std::vector<std::string>& arguments) {
    // Read before the child starts and again after it has ended. Another child finishing in
    // between would be counted too, so runs must not overlap.
    const double processorBefore = childProcessorSeconds();
    const auto start = std::chrono::steady_clock::now();
    const ProcessResult result = runProcess(program, arguments);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A failed run has no meaningful time, so it ends the whole benchmark through the handler in
    // main, with the program's own error output in the message.
    if (result.exitStatus != 0) {
        throw std::runtime_error(program + " failed: " + result.err);
    }
    return RunTimes{seconds, childProcessorSeconds() - processorBefore};
}

// Something like music for a compressor: notes that change four times a
// second, with harmonics, a plucked decay and a little noise.
SignalFunction musicSignal() {
    // The result depends on frame and channel alone, so every run of the benchmark produces the
    // same signal.
    return [](std::int64_t frame, int channel) {
        static const double notes[] = {220.0, 246.9, 261.6, 293.7, 329.6, 349.2, 392.0, 440.0};
        const double t = static_cast<double>(frame) / SourceRate;
        const auto beat = static_cast<std::int64_t>(t * 4);
        const double sinceBeat = t - static_cast<double>(beat) / 4;
        // 5 and 8 share no factor, so eight beats in a row visit all eight notes. In beat 1
        // channel 0 plays entry 5 (349.2 Hz) and channel 1 entry 7 (440 Hz).
        const double root = notes[(beat * 5 + channel * 2) % 8];
        // Falls from 1.0 at the start of a beat to about 0.33 at its end: 0.3 + 0.7 * exp(-3).
        const double envelope = 0.3 + 0.7 * std::exp(-sinceBeat * 12);
        // The multiplication scatters neighbouring frame numbers, and the cast keeps the low 32
        // bits. The remainder below maps them to -1..1, scaled to 0.01.
        const std::uint32_t noise = static_cast<std::uint32_t>(frame * 2654435761u + channel * 97);
        // The amplitudes add up to at most 0.48 + 0.15 + 0.01 = 0.64.
        return envelope * (0.3 * std::sin(2 * M_PI * root * t) +
                           0.12 * std::sin(2 * M_PI * root * 2 * t + channel) +
                           0.06 * std::sin(2 * M_PI * root * 3.01 * t)) +
               0.15 * std::sin(2 * M_PI * 55.0 * t) +
               0.01 * (static_cast<double>(noise % 2001) / 1000.0 - 1.0);
    };
}

} // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 300;
    const std::string ffmpeg = findProgram("ffmpeg");
    if (ffmpeg.empty()) {
        std::printf("ffmpeg not found; scripts/install-deps.sh installs it\n");
        return 1;
    }
    // This process needs the module itself, because readXATrack0 decodes the compressed file
    // through it. Once it is loaded, both ways out below unload it.
    if (!LoadIMAManager(builtProgramFolder())) {
        std::printf("the compressor module cannot be loaded from %s\n",
                    builtProgramFolder().c_str());
        return 1;
    }
    try {
        TempFolder folder;
        const std::string mp3 = folder.file("source.mp3");
        std::printf("Generating %d s of %d Hz stereo as MP3...\n", seconds, SourceRate);
        // The cast comes before the multiplication, since in int the frame count would overflow
        // beyond about 48695 seconds.
        writeAudioFile(mp3, AudioFileType::Mp3, 2, SourceRate,
                       static_cast<std::int64_t>(seconds) * SourceRate, musicSignal());
        // Joined without a separator, so the folder has to end in one.
        const std::string veltrane = builtProgramFolder() + "veltrane";

        // What each encoder was given: the MP3 decoded by our decoder module
        // (an uncompressed XA), and by ffmpeg.
        const std::string pcmXA = folder.file("pcm.xa");
        const double uncompressedSeconds =
            timedRun(veltrane, {"convert", mp3, "-o", pcmXA, "--game", "dpl"}).wall;
        int sourceRate = 0;
        const std::vector<std::int16_t> ourSource = readXATrack0(pcmXA, sourceRate);
        const std::string ffmpegRaw = folder.file("ffmpeg.raw");
        // The s16le format has no header, which is what lets rawSamples read the file from its
        // first byte.
        timedRun(ffmpeg, {"-nostdin", "-loglevel", "error", "-y", "-i", mp3, "-f", "s16le",
                          "-acodec", "pcm_s16le", ffmpegRaw});
        const std::vector<std::int16_t> ffmpegSource = rawSamples(readFileBytes(ffmpegRaw));

        const std::string ourXA = folder.file("ours.xa");
        const RunTimes ourTimes =
            timedRun(veltrane, {"convert", mp3, "-o", ourXA, "--game", "dpl", "--compress"});
        const std::string ffmpegWav = folder.file("ffmpeg.wav");
        const RunTimes ffmpegTimes = timedRun(ffmpeg, {"-nostdin", "-loglevel", "error", "-y", "-i",
                                                       mp3, "-c:a", "adpcm_ima_wav", ffmpegWav});
        const double ourSeconds = ourTimes.wall;
        const double ffmpegSeconds = ffmpegTimes.wall;

        int ourRate = 0;
        const std::vector<std::int16_t> ours = readXATrack0(ourXA, ourRate);
        const auto ourBytes = readFileBytes(ourXA);
        const xa::MemoryByteSource ourSourceBytes(ourBytes);
        // readXATrack0 has already thrown if this file has errors, so the header is there to read.
        // It is copied, because the inspection result is gone after this statement.
        const auto ourHeader = *xa::inspectXA(ourSourceBytes).header;
        const std::vector<std::int16_t> oursByShifts =
            decodeOurBlocks(ourBytes.data() + ourHeader.Track0Offset,
                            static_cast<std::size_t>(ourHeader.Track0Size), ourHeader.BlockSize);
        int ffmpegRate = 0;
        const std::vector<std::int16_t> theirs =
            bench::decodeImaWav(readFileBytes(ffmpegWav), ffmpegRate);
        // Measured between the two PCM decodings, before any ADPCM loss. The search spans 3000
        // frames either way, about 68 ms.
        const int lag = bestLag(ourSource, ffmpegSource, 3000);

        std::printf("\nInput: %d s, %d Hz stereo MP3, %zu bytes\n", seconds, SourceRate,
                    readFileBytes(mp3).size());
        std::printf("veltrane convert --compress: %.2f s; XA at %d Hz (the source's samples "
                    "relabelled to the compressor's grid), %zu frames\n",
                    ourSeconds, ourRate, ours.size() / 2);
        std::printf(
            "  of which decoding the MP3 and writing (convert without --compress): %.2f s\n",
            uncompressedSeconds);
        // Equal means the same length and the same value for every sample.
        std::printf("  module decoder and shifts-and-adds decoder agree: %s\n",
                    ours == oursByShifts ? "yes" : "NO");
        std::printf("  SNR against its decoded source: %.2f dB, sample by sample over %zu frames\n",
                    snrDecibels(ourSource, oursByShifts),
                    std::min(ourSource.size(), ours.size()) / 2);
        std::printf("ffmpeg -c:a adpcm_ima_wav: %.2f s; WAV at %d Hz, %zu frames\n", ffmpegSeconds,
                    ffmpegRate, theirs.size() / 2);
        std::printf("  SNR against its decoded source (ffmpeg's own MP3 decoding): %.2f dB, "
                    "sample by sample over %zu frames\n",
                    snrDecibels(ffmpegSource, theirs),
                    std::min(ffmpegSource.size(), theirs.size()) / 2);
        std::printf("  SNR against our decoder module's decoding of the MP3: %.2f dB (ffmpeg's "
                    "decoding lags ours by %d frames; aligned before comparing)\n",
                    snrDecibels(ourSource, shifted(theirs, lag)), lag);
        // Puts the figure above in proportion: part of that difference comes from the MP3 decoders
        // and not from ADPCM.
        std::printf("  (the two MP3 decodings differ by themselves: %.2f dB)\n",
                    snrDecibels(ourSource, shifted(ffmpegSource, lag)));
        // More than 100 % means that several threads worked at once: 3 s of processor time within
        // 2 s by the clock prints 150 %.
        std::printf("Processor time: veltrane %.2f s (%.0f %% of its clock time: the threads of "
                    "the compressor), ffmpeg %.2f s; ratio %.2f\n",
                    ourTimes.processor, 100.0 * ourTimes.processor / ourSeconds,
                    ffmpegTimes.processor, ourTimes.processor / ffmpegTimes.processor);
        std::printf("Time ratio veltrane / ffmpeg: %.2f\n", ourSeconds / ffmpegSeconds);
    } catch (const std::exception& error) {
        std::printf("benchmark failed: %s\n", error.what());
        UnloadIMAManager();
        return 1;
    }
    UnloadIMAManager();
    return 0;
}
