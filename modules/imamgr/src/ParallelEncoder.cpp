#include "ParallelEncoder.h"

#include "TrackCodec.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace veltrane::imamgr {

int encoderThreadCount(std::int64_t blockCount) {
    const auto hardwareThreads = static_cast<std::int64_t>(std::thread::hardware_concurrency());
    const std::int64_t byWork = blockCount / kMinBlocksPerThread;
    return static_cast<int>(std::max<std::int64_t>(
        1, std::min({hardwareThreads, byWork, std::int64_t{kMaxEncoderThreads}})));
}

void encodeTrack(const ima::BlockLayout& layout, const ima::SearchSettings& settings,
                 const std::int16_t* samples, std::int64_t frameCount, std::uint8_t* blocks,
                 int threadCount) {
    const std::int64_t blockCount = layout.blockCountForFrames(frameCount);
    threadCount = static_cast<int>(
        std::clamp<std::int64_t>(threadCount, 1, std::max<std::int64_t>(blockCount, 1)));
    // All working memory is taken here, before any thread starts, so that a
    // shortage surfaces as one std::bad_alloc on the calling thread.
    std::vector<ima::SearchBlockEncoder> encoders;
    encoders.reserve(static_cast<std::size_t>(threadCount));
    for (int share = 0; share < threadCount; ++share)
        encoders.emplace_back(layout, settings);
    // Each thread takes the next few blocks until none are left, so that all
    // of them stay busy to the end however the work is spread over the
    // track (a quiet intro, a clipped chorus).
    std::atomic<std::int64_t> nextBlock{0};
    auto encodeShare = [&](int share) {
        for (;;) {
            const std::int64_t first = nextBlock.fetch_add(kBlocksPerTurn);
            if (first >= blockCount)
                return;
            ima::encodeBlockRange(encoders[share], layout, samples, frameCount, first,
                                  std::min(first + kBlocksPerTurn, blockCount), blocks);
        }
    };

    std::vector<std::jthread> workers;
    workers.reserve(static_cast<std::size_t>(threadCount));
    for (int share = 1; share < threadCount; ++share) {
        try {
            workers.emplace_back(encodeShare, share);
        } catch (const std::system_error&) {
            break; // the threads that did start, and this one, take all blocks
        }
    }
    encodeShare(0);
} // the workers are joined here

} // namespace veltrane::imamgr
