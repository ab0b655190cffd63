// Where things sit in a compressed block, and the block and sample arithmetic
// that follows from the block size and the channel count.
//
// A block of blockByteLength bytes for C channels holds, for each channel in
// turn, a 4-byte header (first sample as signed 16-bit little-endian, step
// index 0..88, one zero byte), then for each channel in turn
// (blockByteLength - 4C) / C bytes of that channel's 4-bit codes, two a byte,
// the low nibble first. When blockByteLength - 4C is not a multiple of C the
// few bytes left over at the end are zero. A block decodes per channel to the
// header sample followed by one sample per code.
#pragma once

#include <cstdint>
#include <optional>

namespace veltrane::ima {

inline constexpr int kMinChannelCount = 1;
inline constexpr int kMaxChannelCount = 2;
inline constexpr int kChannelHeaderByteLength = 4;
// Larger blocks buy nothing in quality or size and would only make the
// encoder's per-block working memory grow; this bound also keeps every count
// derived from one block well inside 32 bits.
inline constexpr int kMaxBlockByteLength = 1 << 16;

class BlockLayout {
public:
    // Empty when the block cannot hold the channel headers and at least one
    // byte of codes per channel, is larger than kMaxBlockByteLength, or the
    // channel count is not 1 or 2.
    static std::optional<BlockLayout> create(int blockByteLength, int channelCount);

    int blockByteLength() const { return blockByteLength_; }
    int channelCount() const { return channelCount_; }
    int codeByteLengthPerChannel() const { return codeByteLengthPerChannel_; }
    int framesPerBlock() const { return 1 + 2 * codeByteLengthPerChannel_; }
    // 16-bit samples of all channels together that one block stands for.
    int samplesPerBlock() const { return framesPerBlock() * channelCount_; }

    // Offset of a channel's header and of its first code byte in a block.
    int headerOffset(int channel) const { return kChannelHeaderByteLength * channel; }
    int codeOffset(int channel) const {
        return kChannelHeaderByteLength * channelCount_ + codeByteLengthPerChannel_ * channel;
    }

    // Blocks needed for frameCount frames; the last one may be partly padding.
    std::int64_t blockCountForFrames(std::int64_t frameCount) const {
        return frameCount <= 0 ? 0 : (frameCount + framesPerBlock() - 1) / framesPerBlock();
    }
    // Whole blocks in byteLength bytes; a trailing partial block does not count.
    std::int64_t wholeBlockCount(std::int64_t byteLength) const {
        return byteLength <= 0 ? 0 : byteLength / blockByteLength_;
    }

private:
    BlockLayout(int blockByteLength, int channelCount);

    int blockByteLength_;
    int channelCount_;
    int codeByteLengthPerChannel_;
};

} // namespace veltrane::ima
