#include "engine/TrackCompression.h"

#include "engine/IMAHeader.h"
#include "engine/Log.h"
#include "engine/Resampling.h"

#include "format/XAHeader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>

namespace veltrane {

namespace {

// Bytes of samples handed to the compressor in one piece when the run
// reports progress; otherwise a track is handed over whole, in one piece.
constexpr std::size_t pieceSampleByteLength = 1024 * 1024;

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

void logNonsenseSize(std::int64_t compressedByteLength, int trackIndex) {
    LogLine("Error: The IMA compressor answered nonsense (a compressed size of " +
            std::to_string(compressedByteLength) + " bytes for track #" +
            std::to_string(trackIndex) + ").");
}

// Replaces buffer's samples (whole frames; the last block may be partial, and
// the compressor pads it with silence) with their compressed bytes, handing the compressor a
// piece of blocks at a time: the whole track in one piece without a progress
// function, otherwise pieces of about a megabyte with a report after each.
// The compressor takes a piece's samples over when it is loaded, so each
// piece's compressed bytes are written into the buffer in place of samples
// already handed over; no second buffer is needed. False (logged, samples
// unloaded) when the compressor answers nonsense or the memory is not there.
bool compressTrackBuffer(const IMAManager& manager, int trackIndex, std::int32_t blockSampleCount,
                         TBuffer& buffer, const ConversionOptions& Options) {
    const ConversionProgress& progress = Options.Progress;
    const IMAManagerEntryPoints& ima = manager.entries();
    const std::int32_t handle = manager.handle();
    const std::size_t blockSampleByteLength = 2 * static_cast<std::size_t>(blockSampleCount);
    const std::size_t sampleByteLength = buffer.size();
    const std::size_t blockCount =
        (sampleByteLength + blockSampleByteLength - 1) / blockSampleByteLength;
    const std::size_t blocksPerPiece =
        progress ? std::max<std::size_t>(1, pieceSampleByteLength / blockSampleByteLength)
                 : std::max<std::size_t>(1, blockCount);
    if (progress) {
        progress(ConversionStage::Compressing, trackIndex, 0.0);
    }
    std::size_t written = 0; // compressed bytes at the buffer's front
    std::size_t block = 0;
    // An empty track still makes the compressor's calls once.
    do {
        if (StopWasRequested(Options)) {
            return false;
        }
        const std::size_t pieceBlockCount = std::min(blocksPerPiece, blockCount - block);
        const std::size_t pieceStart = block * blockSampleByteLength;
        const std::size_t pieceEnd =
            std::min(sampleByteLength, pieceStart + pieceBlockCount * blockSampleByteLength);
        // An empty piece may still point into memory, so its address is no
        // "no samples".
        const auto* samples =
            pieceBlockCount == 0
                ? nullptr
                : reinterpret_cast<const std::int16_t*>(buffer.data() + pieceStart);
        const std::int32_t loaded = ima.IMALoadSamples(
            handle, samples, static_cast<std::int32_t>((pieceEnd - pieceStart) / 2));
        if (loaded == IMA_HANDLER_OUT_OF_MEMORY) {
            // The compressor's own memory for the piece's compressed form.
            LogLine("Error: Not enough memory to compress track #" + std::to_string(trackIndex) +
                    " (" + std::to_string(pieceEnd - pieceStart) + " bytes of samples).");
            ima.IMAUnloadSamples(handle);
            return false;
        }
        const std::int32_t pieceByteLength = ima.IMAGetCompressedSize(handle);
        const bool lastPiece = block + pieceBlockCount >= blockCount;
        // Compressed bytes may not reach samples that are still to be
        // handed over; behind the last piece the buffer may grow.
        if (pieceByteLength < 0 ||
            (!lastPiece && written + static_cast<std::size_t>(pieceByteLength) > pieceEnd)) {
            logNonsenseSize(pieceByteLength, trackIndex);
            ima.IMAUnloadSamples(handle);
            return false;
        }
        const std::size_t end = written + static_cast<std::size_t>(pieceByteLength);
        if (end > buffer.size()) {
            try {
                buffer.resize(end);
            } catch (const std::bad_alloc&) {
                LogLine("Error: Not enough memory to compress track #" +
                        std::to_string(trackIndex) + " (" + std::to_string(end) + " bytes).");
                ima.IMAUnloadSamples(handle);
                return false;
            } catch (const std::length_error&) {
                logNonsenseSize(pieceByteLength, trackIndex);
                ima.IMAUnloadSamples(handle);
                return false;
            }
        }
        ima.IMACompress(handle, buffer.data() + written);
        ima.IMAUnloadSamples(handle);
        written = end;
        block += pieceBlockCount;
        if (progress) {
            progress(ConversionStage::Compressing, trackIndex,
                     blockCount == 0
                         ? 1.0
                         : static_cast<double>(block) / static_cast<double>(blockCount));
        }
    } while (block < blockCount);
    buffer.resize(written);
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
    const auto wholeBlocks = static_cast<std::int64_t>(blocksPerSecond);
    const std::int64_t fittedRate = wholeBlocks * blockSampleCount;
    const std::int64_t fittedStreamRate = compressedStreamRate(wholeBlocks);
    constexpr std::int64_t headerMaximum = std::numeric_limits<std::int32_t>::max();
    if (fittedRate > headerMaximum || fittedStreamRate > headerMaximum) {
        return {BlockGridFit::BeyondHeader};
    }
    return {BlockGridFit::Fitted, static_cast<std::int32_t>(fittedRate),
            static_cast<std::int32_t>(fittedStreamRate)};
}

std::int32_t FittedResamplingRate(std::int32_t sampleRate) {
    // The tracks are 16-bit stereo by the compression stage.
    const IMAManager manager(XACompressedBlockSize, 2);
    if (!manager.isHeld()) {
        return sampleRate;
    }
    const std::int32_t blockSampleCount =
        manager.entries().IMAGetDecompSizeBySize(manager.handle(), XACompressedBlockSize);
    if (blockSampleCount <= 0) {
        return sampleRate;
    }
    const BlockGridRate grid = FitRateToBlockGrid(sampleRate, blockSampleCount);
    return grid.Fit == BlockGridFit::Fitted ? grid.SampleRate : sampleRate;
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

bool CompressTracks(RunState& Run, const ConversionOptions& Options) {
    // Every way out but success gives back the manager first (it dies
    // first), then the buffers and the tracks.
    ReleaseUnlessKept releaseOnFailure(Run);
    RunTrack& Track0 = Run.Tracks[0];

    const IMAManager manager(XACompressedBlockSize, Track0.Channels);
    if (!manager.moduleLoaded()) {
        LogLine("Error: Loading IMA compressor failed. Reason: the module is not loaded.");
        return false;
    }
    if (!manager.isHeld()) {
        LogLine("Error: Loading IMA compressor failed. Reason: " +
                IMAResultText(manager.createResult()) + ".");
        return false;
    }
    const IMAManagerEntryPoints& ima = manager.entries();

    // S: the 16-bit samples (all channels) that one compressed block stands for.
    const std::int32_t blockSampleCount =
        ima.IMAGetDecompSizeBySize(manager.handle(), XACompressedBlockSize);
    if (blockSampleCount <= 0) {
        LogLine("Error: The IMA compressor answered nonsense (a block of " +
                std::to_string(blockSampleCount) + " samples).");
        return false;
    }

    // A partial block at the end is kept: the compressor pads it with
    // silence, so the track's last samples are played and the header's sizes
    // count the padded block. A track shorter than one block is refused, as
    // it always was: it is no music for the games.
    const auto blockByteLength = static_cast<std::size_t>(2 * std::int64_t{blockSampleCount});
    const auto checkAtLeastOneBlock = [&] {
        for (int trackIndex = 0; trackIndex < Run.presentTrackCount(); ++trackIndex) {
            const RunTrack& track = Run.Tracks[trackIndex];
            if (track.Buffer.size() < blockByteLength) {
                const std::size_t frameByteLength =
                    2 * static_cast<std::size_t>(track.Channels > 0 ? track.Channels : 1);
                LogLine("Error: Track #" + std::to_string(trackIndex) +
                        " is shorter than one compressed block (" +
                        std::to_string(track.Buffer.size() / frameByteLength) + " frames).");
                return false;
            }
        }
        return true;
    };
    // Resampled tracks are checked once they have their final length.
    if (!Options.ResampleToFittedRate && !checkAtLeastOneBlock()) {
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
        if (!ResampleTracksToFittedRate(Run, blockSampleCount, fittedRate)) {
            return false;
        }
    } else if (fittedRate != inputRate) {
        const double distortionPercent =
            (static_cast<double>(fittedRate) / static_cast<double>(inputRate) - 1.0) * 100.0;
        LogLine("Warning: Adjusting sample rate to " + std::to_string(fittedRate) + " Hz (" +
                FormatDistortion(distortionPercent, UserLocale()) +
                " % distortion).\r\n Use a multiple of " + std::to_string(blockSampleCount) +
                " Hz to avoid this." +
                (Options.FixAdvice.empty()
                     ? std::string()
                     : "\r\n Or " + Options.FixAdvice + " to keep the pitch and tempo."));
    }

    if (Options.ResampleToFittedRate && !checkAtLeastOneBlock()) {
        return false;
    }

    if (StopWasRequested(Options)) {
        return false;
    }
    for (int trackIndex = 0; trackIndex < Run.presentTrackCount(); ++trackIndex) {
        LogLine("Track #" + std::to_string(trackIndex) + ": Compressing");
        if (!compressTrackBuffer(manager, trackIndex, blockSampleCount,
                                 Run.Tracks[trackIndex].Buffer, Options)) {
            return false;
        }
    }

    // Written only now, so that a refused compression leaves both as they were.
    releaseOnFailure.keep();
    Track0.SampleRate = fittedRate;
    Run.StreamRate = grid.StreamRate;
    return true;
}

} // namespace veltrane
