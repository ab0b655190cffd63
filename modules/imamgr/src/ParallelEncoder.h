// Encodes a whole track with the search encoder, sharing the blocks out among
// a few threads: blocks are independent, so each thread takes one contiguous
// range of them and writes only its own part of the output.
#pragma once

#include "BlockLayout.h"
#include "SearchBlockEncoder.h"

#include <cstdint>

namespace veltrane::imamgr {

// More threads than this would mostly compete with the other conversions that
// the command-line tool may run side by side, each with its own manager.
inline constexpr int kMaxEncoderThreads = 4;
// Below this many blocks per thread, starting a thread costs more than it saves.
inline constexpr std::int64_t kMinBlocksPerThread = 8;

// The threads to use for blockCount blocks on this machine (at least 1).
int encoderThreadCount(std::int64_t blockCount);

// Writes blockCountForFrames(frameCount) blocks to blocks. threadCount 1
// encodes on the calling thread only. When a thread cannot be started its
// share is encoded on the calling thread. Throws std::bad_alloc when the
// encoders' working memory cannot be had; nothing is written then.
void encodeTrack(const ima::BlockLayout& layout, const ima::SearchSettings& settings,
                 const std::int16_t* samples, std::int64_t frameCount, std::uint8_t* blocks,
                 int threadCount);

} // namespace veltrane::imamgr
