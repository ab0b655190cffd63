/*
 * Converts an XA header between its struct and the 40 bytes of a file, maps each game to its magic
 * and back, and works out where track 1 starts. Encoding and decoding list the same nine numbers
 * in the same order and share a pair of little-endian helpers, so a header survives the round trip
 * unchanged. Nothing here keeps state or checks a field's value.
 */
#include "XAHeader.h"

#include <algorithm>
#include <iterator>

namespace veltrane {

namespace {

void putInt32(std::uint8_t* at, std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    at[0] = static_cast<std::uint8_t>(bits);
    at[1] = static_cast<std::uint8_t>(bits >> 8);
    at[2] = static_cast<std::uint8_t>(bits >> 16);
    at[3] = static_cast<std::uint8_t>(bits >> 24);
}

std::int32_t getInt32(const std::uint8_t* at) {
    // Each byte is widened to unsigned before its shift; promoted to plain int, a top byte of 0x80
    // or more would be shifted into the sign bit.
    const std::uint32_t bits = static_cast<std::uint32_t>(at[0]) |
                               static_cast<std::uint32_t>(at[1]) << 8 |
                               static_cast<std::uint32_t>(at[2]) << 16 |
                               static_cast<std::uint32_t>(at[3]) << 24;
    return static_cast<std::int32_t>(bits);
}

} // namespace

const std::array<std::uint8_t, 4>& magicOf(TGame game) {
    return game == gmDriverParallelLines ? XAMagicDriverParallelLines : XAMagicDriv3r;
}

std::optional<TGame> gameOf(const std::array<std::uint8_t, 4>& magic) {
    if (magic == XAMagicDriv3r) {
        return gmDriv3r;
    }
    if (magic == XAMagicDriverParallelLines) {
        return gmDriverParallelLines;
    }
    return std::nullopt;
}

std::int64_t track1OffsetAfter(std::int64_t track0Size) {
    // Rounds up to whole blocks: 5000 bytes fill 2 and leave a remainder, so 3 are counted and
    // track 1 starts at 2048 + 3 * 2048 = 8192.
    const std::int64_t blocks = track0Size / XATrackAlignment + (track0Size % XATrackAlignment != 0 ? 1 : 0);
    return XATrack0Offset + XATrackAlignment * blocks;
}

std::array<std::uint8_t, XAHeaderByteLength> encodeXAHeader(const TXAHeader& header) {
    std::array<std::uint8_t, XAHeaderByteLength> bytes{};
    std::copy(header.Magic.begin(), header.Magic.end(), bytes.begin());
    // In file order, which decodeXAHeader has to mirror; entry i lands at byte 4 + 4 * i, behind
    // the magic.
    const std::int32_t fields[] = {header.FixedTwo,     header.SampleRate,   header.Compressed,
                                   header.Track0Offset, header.Track1Offset, header.Track0Size,
                                   header.Track1Size,   header.StreamRate,   header.BlockSize};
    for (size_t i = 0; i < std::size(fields); ++i) {
        putInt32(bytes.data() + 4 + 4 * i, fields[i]);
    }
    return bytes;
}

TXAHeader decodeXAHeader(const std::array<std::uint8_t, XAHeaderByteLength>& bytes) {
    TXAHeader header;
    std::copy(bytes.begin(), bytes.begin() + 4, header.Magic.begin());
    std::int32_t* fields[] = {&header.FixedTwo,     &header.SampleRate,   &header.Compressed,
                              &header.Track0Offset, &header.Track1Offset, &header.Track0Size,
                              &header.Track1Size,   &header.StreamRate,   &header.BlockSize};
    for (size_t i = 0; i < std::size(fields); ++i) {
        *fields[i] = getInt32(bytes.data() + 4 + 4 * i);
    }
    return header;
}

} // namespace veltrane
