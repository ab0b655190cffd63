#include "engine/Resampling.h"

#include "engine/Log.h"
#include "engine/MissingLibraries.h"
#include "engine/ModuleBinding.h"
#include "platform/FileSystem.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace veltrane {

namespace {

#define SOXR_ENTRY_POINTS(X)                                                                       \
    X(soxr_create)                                                                                 \
    X(soxr_process)                                                                                \
    X(soxr_delete)                                                                                 \
    X(soxr_io_spec)                                                                                \
    X(soxr_quality_spec)

// The libsoxr functions the resampler calls.
struct SoxrEntryPoints {
    SOXR_ENTRY_POINTS(VELTRANE_ENTRY_POINT_MEMBER)
    VELTRANE_ENTRY_POINT_FOR_EACH(SOXR_ENTRY_POINTS)
};

#ifdef VELTRANE_LOAD_SOXR_AT_RUN_TIME
// The release's programs import no library that a conversion may never need:
// a program starts without libsoxr's DLL, which is loaded from its folder by
// the first resampling and held until the program ends.
const char* const soxrModuleName = "libsoxr.dll";

const SoxrEntryPoints* soxr() {
    static const ModuleBinding<SoxrEntryPoints> binding(platform::programFolder(), soxrModuleName);
    return binding.hasAllEntryPoints() ? &binding.entries() : nullptr;
}
#else
// Linked: the system's package brings the library with the program.
const char* const soxrModuleName = "libsoxr";

const SoxrEntryPoints* soxr() {
#define VELTRANE_SOXR_LINKED(name) &::name,
    static const SoxrEntryPoints linked{SOXR_ENTRY_POINTS(VELTRANE_SOXR_LINKED)};
#undef VELTRANE_SOXR_LINKED
    return &linked;
}
#endif

// Frames handed to the resampler at a time: its own buffers stay this size,
// whatever the track's length.
constexpr std::size_t framesPerPiece = 16 * 1024;

// libsoxr does not check every allocation it makes while it works: short of
// memory it crashes instead of failing. What it needs (its filters and the
// buffers for one piece, under this) is made sure of just before: a
// block this large is taken and given back, so that running short shows
// here, as an error. Another thread may take the memory meanwhile: this
// narrows the window, it cannot close it.
constexpr std::size_t resamplerHeadroom = 4 * 1024 * 1024;

bool resamplerMemoryIsThere() {
    void* const block = std::malloc(resamplerHeadroom);
    if (block == nullptr) {
        return false;
    }
    // Written, so that the compiler keeps the allocation.
    static_cast<volatile std::uint8_t*>(block)[resamplerHeadroom - 1] = 0;
    std::free(block);
    return true;
}

struct ResamplerDeleter {
    void operator()(soxr_t resampler) const { soxr()->soxr_delete(resampler); }
};
using Resampler = std::unique_ptr<std::remove_pointer_t<soxr_t>, ResamplerDeleter>;

// libsoxr reports a failed allocation in words, not with a code.
ResampleResult resultOf(soxr_error_t error) {
    const std::string text = error;
    return text.find("alloc") != std::string::npos || text.find("memory") != std::string::npos
               ? ResampleResult::OutOfMemory
               : ResampleResult::Failed;
}

// The resampler's output rounded to 16-bit samples, half away from zero,
// and clipped. libsoxr computes in double precision here; the last bits of
// its filters may differ between builds and systems (their maths libraries),
// far below what moves a rounded sample, so Linux and Windows write the same
// bytes.
void roundInto(const double* values, std::size_t count, std::uint8_t* destination) {
    for (std::size_t i = 0; i < count; ++i) {
        const double value = std::clamp(values[i] * 32768.0, -32768.0, 32767.0);
        const auto sample = static_cast<std::int16_t>(std::lround(value));
        std::memcpy(destination + i * 2, &sample, 2);
    }
}

// Streams the frames at [inputStart, inputStart + inputFrameCount) of
// samples through resampler into [0, outputFrameCount). Each piece of input is
// copied out before the output can reach it: the output runs behind the
// input, since it starts inputStart frames ahead of the longer result
// (inputStart = outputFrameCount - inputFrameCount when the result is longer,
// 0 when it is not) and falls behind by the resampler's delay.
ResampleResult streamThrough(soxr_t resampler, std::uint8_t* samples, int channelCount,
                             std::size_t inputStart, std::size_t inputFrameCount,
                             std::size_t outputFrameCount) {
    const std::size_t frameByteLength = 2 * static_cast<std::size_t>(channelCount);
    std::vector<std::int16_t> piece;
    std::vector<double> resampled; // the resampler's output, before our rounding
    try {
        piece.resize(framesPerPiece * static_cast<std::size_t>(channelCount));
        resampled.resize(framesPerPiece * static_cast<std::size_t>(channelCount));
    } catch (const std::bad_alloc&) {
        return ResampleResult::OutOfMemory;
    }
    std::size_t readFrames = 0; // input frames copied into piece so far
    std::size_t pieceStart = 0;
    std::size_t pieceFrames = 0; // of piece, not yet taken by the resampler
    std::size_t written = 0;
    for (;;) {
        if (pieceFrames == 0 && readFrames < inputFrameCount) {
            pieceFrames = std::min(framesPerPiece, inputFrameCount - readFrames);
            std::memcpy(piece.data(), samples + (inputStart + readFrames) * frameByteLength,
                        pieceFrames * frameByteLength);
            readFrames += pieceFrames;
            pieceStart = 0;
        }
        const bool inputEnded = readFrames == inputFrameCount && pieceFrames == 0;
        // The output may run up to the first input frame not copied yet.
        const std::size_t outputLimit = readFrames == inputFrameCount
                                            ? outputFrameCount
                                            : std::min(outputFrameCount, inputStart + readFrames);
        std::size_t taken = 0;
        std::size_t made = 0;
        const soxr_error_t error = soxr()->soxr_process(
            resampler, inputEnded ? nullptr : piece.data() + pieceStart * channelCount, pieceFrames,
            &taken, resampled.data(), std::min(outputLimit - written, framesPerPiece), &made);
        if (error != nullptr) {
            return resultOf(error);
        }
        roundInto(resampled.data(), made * static_cast<std::size_t>(channelCount),
                  samples + written * frameByteLength);
        pieceStart += taken;
        pieceFrames -= taken;
        written += made;
        if (written == outputFrameCount || (inputEnded && made == 0)) {
            break;
        }
        if (taken == 0 && made == 0 && !inputEnded) {
            return ResampleResult::Failed; // a resampler that neither takes nor gives
        }
    }
    // What the resampler did not deliver at the very end stays silent.
    std::memset(samples + written * frameByteLength, 0,
                (outputFrameCount - written) * frameByteLength);
    return ResampleResult::Done;
}

} // namespace

std::int64_t ResampledFrameCount(std::int64_t frameCount, std::int32_t inputRate,
                                 std::int32_t outputRate) {
    return static_cast<std::int64_t>(std::llround(static_cast<double>(frameCount) * outputRate /
                                                  static_cast<double>(inputRate)));
}

std::size_t ResamplingCapacity(std::int64_t frameCount, std::int32_t inputRate,
                               std::int32_t outputRate) {
    if (inputRate <= 0 || outputRate <= 0 || frameCount <= 0) {
        return 0;
    }
    const std::int64_t longer =
        std::max(frameCount, ResampledFrameCount(frameCount, inputRate, outputRate));
    return static_cast<std::size_t>(longer) * 4;
}

ResampleResult ResampleTrackBuffer(TBuffer& buffer, int channelCount, std::int32_t inputRate,
                                   std::int32_t outputRate) {
    if (inputRate <= 0 || outputRate <= 0 || channelCount <= 0) {
        return ResampleResult::Failed;
    }
    if (inputRate == outputRate) {
        return ResampleResult::Done;
    }
    const std::size_t frameByteLength = 2 * static_cast<std::size_t>(channelCount);
    const std::size_t inputFrameCount = buffer.size() / frameByteLength;
    const auto outputFrameCount = static_cast<std::size_t>(
        ResampledFrameCount(static_cast<std::int64_t>(inputFrameCount), inputRate, outputRate));
    if (inputFrameCount == 0 || outputFrameCount == 0) {
        buffer.assign(outputFrameCount * frameByteLength, 0);
        return ResampleResult::Done;
    }

    // A longer result takes the whole buffer, with the input moved to its
    // end, out of the way of the output that starts at the front.
    std::size_t inputStart = 0;
    if (outputFrameCount > inputFrameCount) {
        try {
            buffer.reserve(outputFrameCount * frameByteLength);
        } catch (const std::bad_alloc&) {
            return ResampleResult::OutOfMemory;
        } catch (const std::length_error&) {
            return ResampleResult::OutOfMemory;
        }
        buffer.resize(outputFrameCount * frameByteLength);
        inputStart = outputFrameCount - inputFrameCount;
        std::memmove(buffer.data() + inputStart * frameByteLength, buffer.data(),
                     inputFrameCount * frameByteLength);
    }
    if (!resamplerMemoryIsThere()) {
        return ResampleResult::OutOfMemory;
    }
    const SoxrEntryPoints* const library = soxr();
    if (library == nullptr) {
        return ResampleResult::LibraryMissing;
    }
    // Output in double precision, rounded by us: no dither (which libsoxr
    // adds to 16-bit output from a generator seeded by the clock), and its
    // double-precision engine (very high quality), whose results differ
    // between systems only far below a 16-bit step. Its single-precision
    // engine rounds one sample in a thousand differently on Windows.
    const soxr_io_spec_t io = library->soxr_io_spec(SOXR_INT16_I, SOXR_FLOAT64_I);
    const soxr_quality_spec_t quality = library->soxr_quality_spec(SOXR_VHQ, 0);
    soxr_error_t error = nullptr;
    const Resampler resampler(library->soxr_create(inputRate, outputRate,
                                                   static_cast<unsigned>(channelCount), &error, &io,
                                                   &quality, nullptr));
    if (error != nullptr || !resampler) {
        return error != nullptr ? resultOf(error) : ResampleResult::OutOfMemory;
    }

    const ResampleResult result = streamThrough(resampler.get(), buffer.data(), channelCount,
                                                inputStart, inputFrameCount, outputFrameCount);
    if (result == ResampleResult::Done) {
        buffer.resize(outputFrameCount * frameByteLength);
    }
    return result;
}

void LogResampleFailure(int trackIndex, ResampleResult result) {
    if (result == ResampleResult::LibraryMissing) {
        LogLine(std::string("Error: Cannot load required library \"") + soxrModuleName +
                "\", which resampling track #" + std::to_string(trackIndex) + " needs.");
        for (const std::string& line :
             MissingLibraryLines(platform::programFolder(), soxrModuleName)) {
            LogLine(line);
        }
        return;
    }
    LogLine(result == ResampleResult::OutOfMemory
                ? "Error: Not enough memory to resample track #" + std::to_string(trackIndex) + "."
                : "Error: Resampling track #" + std::to_string(trackIndex) + " failed.");
}

bool ResampleTracksToFittedRate(RunState& Run, std::int32_t blockSampleCount,
                                std::int32_t fittedRate) {
    // Byte lengths stay signed 32-bit values for the compressor's interface.
    constexpr std::int64_t maxTrackByteLength = 2147483647;
    const std::int32_t inputRate = Run.Tracks[0].SampleRate;
    for (int trackIndex = 0; trackIndex < Run.presentTrackCount(); ++trackIndex) {
        TBuffer& buffer = Run.Tracks[trackIndex].Buffer;
        const std::string label = "Track #" + std::to_string(trackIndex);
        LogLine(label + ": Resampling from " + std::to_string(inputRate) + " Hz to " +
                std::to_string(fittedRate) + " Hz, a multiple of " +
                std::to_string(blockSampleCount) + " Hz, for the compressor");
        const auto frameCount = static_cast<std::int64_t>(buffer.size() / 4);
        if (ResampledFrameCount(frameCount, inputRate, fittedRate) * 4 > maxTrackByteLength) {
            LogLine("Error: " + label + " is too long once resampled to " +
                    std::to_string(fittedRate) + " Hz.");
            return false;
        }
        const ResampleResult result = ResampleTrackBuffer(buffer, 2, inputRate, fittedRate);
        if (result != ResampleResult::Done) {
            LogResampleFailure(trackIndex, result);
            return false;
        }
    }
    return true;
}

} // namespace veltrane
