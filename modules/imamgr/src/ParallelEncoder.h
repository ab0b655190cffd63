// Encodes a whole track with the search encoder, sharing the blocks out among
// a few threads: blocks are independent, so each thread takes a few blocks
// at a time and writes only their part of the output. What each block is
// measured against, the textbook encoder run through the track, goes ahead
// of them on the calling thread.
#pragma once

#include "modules/imamgr/codec/BlockLayout.h"
#include "modules/imamgr/codec/SearchBlockEncoder.h"

#include <cstdint>

namespace veltrane::imamgr {

// More threads than this would mostly compete with the other conversions that
// the command-line tool may run side by side, each with its own manager.
inline constexpr int kMaxEncoderThreads = 4;
// Below this many blocks per thread, starting a thread costs more than it saves.
inline constexpr std::int64_t kMinBlocksPerThread = 8;
// Blocks a thread takes at a time: a few milliseconds of work, so that
// taking them costs nothing and all threads finish together.
inline constexpr std::int64_t kBlocksPerTurn = 4;

// The threads to use for blockCount blocks on this machine (at least 1).
int encoderThreadCount(std::int64_t blockCount);

// Writes blockCountForFrames(frameCount) blocks to blocks. threadCount 1
// encodes on the calling thread only. When a thread cannot be started the
// others take its blocks. Throws std::bad_alloc when the
// encoders' working memory cannot be had; nothing is written then.
void encodeTrack(const ima::BlockLayout& layout, const ima::SearchSettings& settings,
                 const std::int16_t* samples, std::int64_t frameCount, std::uint8_t* blocks,
                 int threadCount);

} // namespace veltrane::imamgr
