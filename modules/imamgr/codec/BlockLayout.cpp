/*
 * Checks the block size and channel count before a layout is built, so that the constructor's
 * division has a valid divisor and leaves at least one code byte per channel.
 */
#include "modules/imamgr/codec/BlockLayout.h"

namespace veltrane::ima {

std::optional<BlockLayout> BlockLayout::create(int blockByteLength, int channelCount) {
    if (channelCount < kMinChannelCount || channelCount > kMaxChannelCount)
        return std::nullopt;
    if (blockByteLength > kMaxBlockByteLength ||
        blockByteLength < (kChannelHeaderByteLength + 1) * channelCount)
        return std::nullopt;
    return BlockLayout(blockByteLength, channelCount);
}

// The division rounds down: 1024 bytes in stereo give 508 code bytes per channel, hence 1017
// frames.
BlockLayout::BlockLayout(int blockByteLength, int channelCount)
    : blockByteLength_(blockByteLength), channelCount_(channelCount),
      codeByteLengthPerChannel_((blockByteLength - kChannelHeaderByteLength * channelCount) /
                                channelCount) {}

} // namespace veltrane::ima
