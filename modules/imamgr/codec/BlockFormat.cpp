/*
 * Turns a compressed block into interleaved samples and writes the pieces of a block when
 * encoding. Both directions take their offsets from BlockLayout, so they agree on where headers
 * and codes lie. To build a block, write the header and the codes for each channel and clear the
 * leftover bytes; these writers touch separate bytes, so their order is free.
 */
#include "modules/imamgr/codec/BlockFormat.h"

#include "modules/imamgr/codec/ImaTables.h"

#include <algorithm>

namespace veltrane::ima {

void decodeBlock(const BlockLayout& layout, const std::uint8_t* block, std::int16_t* samples) {
    const int channelCount = layout.channelCount();
    for (int channel = 0; channel < channelCount; ++channel) {
        const std::uint8_t* header = block + layout.headerOffset(channel);
        const auto firstSample = static_cast<std::int16_t>(header[0] | (header[1] << 8));
        ChannelState state{firstSample, std::min<std::int32_t>(header[2], kMaxStepIndex)};
        std::int16_t* out = samples + channel;
        *out = firstSample;
        // Stepping by the channel count interleaves the output: in stereo, channel 1 fills samples
        // 1, 3, 5 and so on.
        out += channelCount;
        const std::uint8_t* codeBytes = block + layout.codeOffset(channel);
        for (int i = 0; i < layout.codeByteLengthPerChannel(); ++i) {
            *out = expandCode(state, codeBytes[i] & 0x0Fu);
            out += channelCount;
            *out = expandCode(state, codeBytes[i] >> 4);
            out += channelCount;
        }
    }
}

void writeChannelHeader(const BlockLayout& layout, std::uint8_t* block, int channel,
                        std::int16_t firstSample, int stepIndex) {
    std::uint8_t* header = block + layout.headerOffset(channel);
    // Going through unsigned keeps the bit pattern: -2 becomes 0xFFFE, stored as FE FF.
    const auto bits = static_cast<std::uint16_t>(firstSample);
    header[0] = static_cast<std::uint8_t>(bits & 0xFFu);
    header[1] = static_cast<std::uint8_t>(bits >> 8);
    header[2] = static_cast<std::uint8_t>(stepIndex);
    header[3] = 0;
}

void packChannelCodes(const BlockLayout& layout, std::uint8_t* block, int channel,
                      const std::uint8_t* codes) {
    std::uint8_t* codeBytes = block + layout.codeOffset(channel);
    // Codes 3 and 10 make the byte 0xA3.
    for (int i = 0; i < layout.codeByteLengthPerChannel(); ++i)
        codeBytes[i] = static_cast<std::uint8_t>((codes[2 * i] & 0x0Fu) | (codes[2 * i + 1] << 4));
}

void clearUnusedBytes(const BlockLayout& layout, std::uint8_t* block) {
    // One past the last channel is where the codes end. A 15-byte stereo block has 3 code bytes
    // per channel, so 14 are used and one is zeroed.
    const int usedByteLength = layout.codeOffset(layout.channelCount());
    std::fill(block + usedByteLength, block + layout.blockByteLength(), std::uint8_t{0});
}

} // namespace veltrane::ima
