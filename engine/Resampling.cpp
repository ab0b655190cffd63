#include "engine/Resampling.h"

#include "engine/Log.h"
#include "engine/TrackBuffer.h"

#include <soxr.h>

#include <cmath>
#include <new>
#include <stdexcept>
#include <string>

namespace veltrane {

std::int64_t ResampledFrameCount(std::int64_t frameCount, std::int32_t inputRate,
                                 std::int32_t outputRate) {
    return static_cast<std::int64_t>(std::llround(static_cast<double>(frameCount) * outputRate /
                                                  static_cast<double>(inputRate)));
}

bool ResampleTrackBuffer(TBuffer& buffer, int channelCount, std::int32_t inputRate,
                         std::int32_t outputRate) {
    if (inputRate <= 0 || outputRate <= 0 || channelCount <= 0) {
        return false;
    }
    if (inputRate == outputRate) {
        return true;
    }
    const std::size_t frameByteLength = 2 * static_cast<std::size_t>(channelCount);
    const auto inputFrameCount = static_cast<std::int64_t>(buffer.size() / frameByteLength);
    const std::int64_t outputFrameCount =
        ResampledFrameCount(inputFrameCount, inputRate, outputRate);
    TBuffer resampled;
    if (!SizeFreshTrackBuffer(resampled,
                              static_cast<std::size_t>(outputFrameCount) * frameByteLength)) {
        return false;
    }
    if (outputFrameCount > 0 && inputFrameCount > 0) {
        const soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        // One call, flushed at the end, so the output holds the whole track
        // and is aligned with the input: no delay at its start.
        std::size_t framesDone = 0;
        const soxr_error_t error = soxr_oneshot(
            inputRate, outputRate, static_cast<unsigned>(channelCount), buffer.data(),
            static_cast<std::size_t>(inputFrameCount), nullptr, resampled.data(),
            static_cast<std::size_t>(outputFrameCount), &framesDone, &io, &quality, nullptr);
        if (error != nullptr) {
            return false;
        }
    }
    buffer.swap(resampled);
    return true;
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
        if (!ResampleTrackBuffer(buffer, 2, inputRate, fittedRate)) {
            LogLine("Error: Resampling track #" + std::to_string(trackIndex) + " failed.");
            return false;
        }
    }
    return true;
}

} // namespace veltrane
