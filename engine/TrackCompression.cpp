#include "engine/TrackCompression.h"

#include "engine/BlockwiseCompression.h"
#include "engine/IMAHeader.h"
#include "engine/Log.h"
#include "engine/Resampling.h"
#include "engine/TrackBuffer.h"
#include "engine/TrackSources.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

namespace veltrane {

namespace {

// The compressed block size the games read, in bytes.
constexpr std::int32_t compressedBlockByteLength = 2048;
// The header's stream rate counts 8192 for each block's worth of samples a second.
constexpr std::int64_t streamRatePerBlock = compressedBlockByteLength * 4;

// The rate fit rounds an exact half to the even neighbour (22.5 to 22, 23.5
// to 24), independent of the floating-point rounding mode in effect.
double roundHalfToEven(double value) {
    const double below = std::floor(value);
    const double fraction = value - below;
    if (fraction > 0.5) {
        return below + 1.0;
    }
    if (fraction < 0.5) {
        return below;
    }
    return std::fmod(below, 2.0) == 0.0 ? below : below + 1.0;
}

// The run's compressor manager; released exactly once, by release() on the
// paths that end the stage, or at the latest when it goes out of scope.
class CompressorManager {
public:
    CompressorManager(const IMAManagerEntryPoints& entries, std::int32_t handle)
        : entries_(entries), handle_(handle) {}
    ~CompressorManager() { release(); }
    CompressorManager(const CompressorManager&) = delete;
    CompressorManager& operator=(const CompressorManager&) = delete;

    std::int32_t handle() const { return handle_; }
    void release() {
        if (std::exchange(held_, false)) {
            entries_.ReleaseIMAManager(handle_);
        }
    }

private:
    const IMAManagerEntryPoints& entries_;
    std::int32_t handle_;
    bool held_ = true;
};

// Replaces one track's samples in buffer with their compressed bytes. False
// (logged, samples unloaded) when the compressor's size is nonsense or the
// compressed buffer cannot be allocated.
bool compressTrackBuffer(const IMAManagerEntryPoints& ima, std::int32_t handle, int trackIndex,
                         TBuffer& buffer) {
    // An empty buffer may still hold memory, so its address is no "no samples".
    const auto* samples =
        buffer.empty() ? nullptr : reinterpret_cast<const std::int16_t*>(buffer.data());
    ima.IMALoadSamples(handle, samples, static_cast<std::int32_t>(buffer.size() / 2));
    const std::int32_t compressedByteLength = ima.IMAGetCompressedSize(handle);
    if (compressedByteLength < 0) {
        LogLine("Error: The IMA compressor answered nonsense (a compressed size of " +
                std::to_string(compressedByteLength) + " bytes for track #" +
                std::to_string(trackIndex) + ").");
        ima.IMAUnloadSamples(handle);
        return false;
    }
    try {
        buffer.resize(static_cast<std::size_t>(compressedByteLength));
    } catch (const std::bad_alloc&) {
        LogLine("Error: Not enough memory to compress track #" + std::to_string(trackIndex) + " (" +
                std::to_string(compressedByteLength) + " bytes).");
        ima.IMAUnloadSamples(handle);
        return false;
    }
    ima.IMACompress(handle, buffer.data());
    ima.IMAUnloadSamples(handle);
    // The compressed form is about a quarter of the samples it replaced; hand
    // the rest back now, after the compressor has freed its own copy.
    try {
        buffer.shrink_to_fit();
    } catch (const std::bad_alloc&) {
        // Keeping the larger allocation is harmless.
    }
    return true;
}

} // namespace

BlockGridRate FitRateToBlockGrid(std::int32_t sampleRate, std::int32_t blockSampleCount) {
    // The games play whole blocks per second, so the rate moves to the
    // nearest multiple of S.
    const double blocksPerSecond =
        roundHalfToEven(static_cast<double>(sampleRate) / static_cast<double>(blockSampleCount));
    if (blocksPerSecond < 1.0) {
        // Every rate up to S / 2 rounds to 0 blocks a second: no playable file.
        return {BlockGridFit::BelowLowestRate};
    }
    const auto fittedRate = static_cast<std::int64_t>(blocksPerSecond) * blockSampleCount;
    const std::int64_t fittedStreamRate =
        static_cast<std::int64_t>(blocksPerSecond) * streamRatePerBlock;
    constexpr std::int64_t headerMaximum = std::numeric_limits<std::int32_t>::max();
    if (fittedRate > headerMaximum || fittedStreamRate > headerMaximum) {
        return {BlockGridFit::BeyondHeader};
    }
    return {BlockGridFit::Fitted, static_cast<std::int32_t>(fittedRate),
            static_cast<std::int32_t>(fittedStreamRate)};
}

std::string FormatDistortion(double percent, const std::locale& locale) {
    char digits[64];
    const auto [end, error] =
        std::to_chars(std::begin(digits), std::end(digits), percent, std::chars_format::fixed, 2);
    std::string text(std::begin(digits), error == std::errc() ? end : std::begin(digits));
    const char separator = std::use_facet<std::numpunct<char>>(locale).decimal_point();
    for (char& character : text) {
        if (character == '.') {
            character = separator;
        }
    }
    return text;
}

std::locale UserLocale() {
    try {
        return std::locale("");
    } catch (const std::runtime_error&) {
        return std::locale::classic();
    }
}

bool CompressTracks(TTrack& Track0, TTrack& Track1, TBuffer& Buffer0, TBuffer& Buffer1,
                    std::int32_t& StreamRate) {
    return CompressTracks(Track0, Track1, Buffer0, Buffer1, StreamRate, ConversionOptions{});
}

bool CompressTracks(TTrack& Track0, TTrack& Track1, TBuffer& Buffer0, TBuffer& Buffer1,
                    std::int32_t& StreamRate, const ConversionOptions& Options) {
    // Every way out but success gives back the manager first (it dies
    // first), then the buffers and the tracks.
    RunRelease releaseOnFailure(Track0, Track1, Buffer0, Buffer1);

    const IMAManagerEntryPoints& ima = IMAManagerEntries();
    if (ima.GetIMAManager == nullptr) {
        LogLine("Error: Loading IMA compressor failed. Reason: the module is not loaded.");
        return false;
    }
    const std::int32_t handle =
        ima.GetIMAManager(compressedBlockByteLength, 0, Track0.Channels, IMAManagerGUID.data());
    if (handle < 0) {
        LogLine("Error: Loading IMA compressor failed. Reason: " + IMAResultText(handle) + ".");
        return false;
    }
    CompressorManager manager(ima, handle);

    // S: the 16-bit samples (all channels) that one compressed block stands for.
    const std::int32_t blockSampleCount =
        ima.IMAGetDecompSizeBySize(handle, compressedBlockByteLength);
    if (blockSampleCount <= 0) {
        LogLine("Error: The IMA compressor answered nonsense (a block of " +
                std::to_string(blockSampleCount) + " samples).");
        return false;
    }

    // Only whole blocks are compressed; a partial block at the end is dropped.
    const auto blockByteLength = static_cast<std::size_t>(2 * std::int64_t{blockSampleCount});
    // A track shorter than one block would come out empty: a file without a
    // single block, which no player (nor `info`) takes, so it is refused.
    const auto cutToWholeBlocks = [&] {
        const std::pair<int, TBuffer*> tracks[] = {{0, &Buffer0}, {1, &Buffer1}};
        for (const auto& [trackIndex, buffer] : tracks) {
            if (trackIndex == 1 && !Track1.Source) {
                continue;
            }
            if (buffer->size() < blockByteLength) {
                const TTrack& track = trackIndex == 0 ? Track0 : Track1;
                const std::size_t frameByteLength =
                    2 * static_cast<std::size_t>(track.Channels > 0 ? track.Channels : 1);
                LogLine("Error: Track #" + std::to_string(trackIndex) +
                        " is shorter than one compressed block (" +
                        std::to_string(buffer->size() / frameByteLength) + " frames).");
                return false;
            }
        }
        Buffer0.resize(Buffer0.size() / blockByteLength * blockByteLength);
        Buffer1.resize(Buffer1.size() / blockByteLength * blockByteLength);
        return true;
    };
    // Resampled tracks are cut once they have their final length.
    if (!Options.ResampleToFittedRate && !cutToWholeBlocks()) {
        return false;
    }

    const std::int32_t inputRate = Track0.SampleRate;
    const BlockGridRate grid = FitRateToBlockGrid(inputRate, blockSampleCount);
    if (grid.Fit == BlockGridFit::BelowLowestRate) {
        LogLine("Error: Cannot compress a track at " + std::to_string(inputRate) +
                " Hz: the lowest sample rate the IMA compressor can take is " +
                std::to_string(blockSampleCount / 2 + 1) + " Hz.");
        return false;
    }
    if (grid.Fit == BlockGridFit::BeyondHeader) {
        LogLine("Error: Cannot compress a track at " + std::to_string(inputRate) +
                " Hz: its stream rate would not fit in the XA header.");
        return false;
    }
    const std::int32_t fittedRate = grid.SampleRate;

    if (fittedRate != inputRate && Options.ResampleToFittedRate) {
        if (!ResampleTracksToFittedRate(Track0, Track1, Buffer0, Buffer1, blockSampleCount,
                                        fittedRate)) {
            return false;
        }
    } else if (fittedRate != inputRate) {
        const double distortionPercent =
            (static_cast<double>(fittedRate) / static_cast<double>(inputRate) - 1.0) * 100.0;
        LogLine("Warning: Adjusting sample rate to " + std::to_string(fittedRate) + " Hz (" +
                FormatDistortion(distortionPercent, UserLocale()) +
                " % distortion).\r\n Use a multiple of " + std::to_string(blockSampleCount) +
                " Hz to avoid this.");
    }

    if (Options.ResampleToFittedRate && !cutToWholeBlocks()) {
        return false;
    }

    const auto compressTrack = [&](int trackIndex, TBuffer& buffer) {
        return Options.Progress
                   ? CompressTrackBufferInPieces(ima, handle, trackIndex, blockSampleCount, buffer,
                                                 Options.Progress)
                   : compressTrackBuffer(ima, handle, trackIndex, buffer);
    };
    LogLine("Track #0: Compressing");
    bool compressed = compressTrack(0, Buffer0);
    if (compressed && Track1.Source) {
        LogLine("Track #1: Compressing");
        compressed = compressTrack(1, Buffer1);
    }
    manager.release();
    if (!compressed) {
        return false;
    }

    // Written only now, so that a refused compression leaves both as they were.
    releaseOnFailure.keep();
    Track0.SampleRate = fittedRate;
    StreamRate = grid.StreamRate;
    return true;
}

} // namespace veltrane
