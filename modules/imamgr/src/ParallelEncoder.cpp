#include "modules/imamgr/src/ParallelEncoder.h"

#include "modules/imamgr/codec/TrackCodec.h"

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
    std::vector<ima::TextbookChannelBlock> textbook(
        static_cast<std::size_t>(blockCount * layout.channelCount()));
    // The textbook run goes through the track on this thread while the
    // others start on the first blocks: it is many times quicker than the
    // search, so a block is nearly always ready when a thread takes it.
    std::atomic<std::int64_t> textbookBlocks{0};
    auto runTextbook = [&] {
        ima::TextbookRun run(layout, samples, frameCount);
        for (std::int64_t block = 0; block < blockCount; ++block) {
            run.nextBlock(textbook.data() + block * layout.channelCount());
            textbookBlocks.store(block + 1, std::memory_order_release);
            textbookBlocks.notify_all();
        }
    };
    // Each thread takes the next few blocks until none are left, so that all
    // of them stay busy to the end however the work is spread over the
    // track (a quiet intro, a clipped chorus).
    std::atomic<std::int64_t> nextBlock{0};
    auto encodeShare = [&](int share) {
        for (;;) {
            const std::int64_t first = nextBlock.fetch_add(kBlocksPerTurn);
            if (first >= blockCount)
                return;
            const std::int64_t end = std::min(first + kBlocksPerTurn, blockCount);
            for (std::int64_t ready = textbookBlocks.load(std::memory_order_acquire); ready < end;
                 ready = textbookBlocks.load(std::memory_order_acquire))
                textbookBlocks.wait(ready, std::memory_order_acquire);
            ima::encodeBlockRange(encoders[share], layout, samples, frameCount, first, end, blocks,
                                  textbook.data());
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
    runTextbook();
    encodeShare(0);
} // the workers are joined here

} // namespace veltrane::imamgr
