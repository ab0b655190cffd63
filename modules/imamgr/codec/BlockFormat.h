// Reading and writing the parts of a compressed block (see BlockLayout.h).
#pragma once

#include "modules/imamgr/codec/BlockLayout.h"

#include <cstdint>

namespace veltrane::ima {

// Decodes one block of layout.blockByteLength() bytes to layout.samplesPerBlock()
// interleaved samples. A step index above 88 in a damaged header is taken as
// 88, as a player would clamp it, so that any bytes decode without fault.
void decodeBlock(const BlockLayout& layout, const std::uint8_t* block, std::int16_t* samples);

// Writes one channel's 4-byte header.
void writeChannelHeader(const BlockLayout& layout, std::uint8_t* block, int channel,
                        std::int16_t firstSample, int stepIndex);

// Packs framesPerBlock() - 1 codes (one per byte, 0..15) of one channel into
// its code bytes, two a byte, the low nibble first.
void packChannelCodes(const BlockLayout& layout, std::uint8_t* block, int channel,
                      const std::uint8_t* codes);

// Zeroes the bytes that no channel uses when blockByteLength - 4C is not a
// multiple of C, so that equal input always gives equal blocks.
void clearUnusedBytes(const BlockLayout& layout, std::uint8_t* block);

} // namespace veltrane::ima
