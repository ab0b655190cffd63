/*
 * Builds, encodes and decodes the XA header and holds the arithmetic behind its fields.
 * FillXAHeader computes in 64 bits, using the stream rate and offset helpers, and narrows to 32
 * bits only once the values have passed the range check. decodeXAHeader takes any 40 bytes without
 * judging them, so a reader must pass the magic to gameOf to learn whether it is a known one.
 */
#include "format/XAHeader.h"

#include <algorithm>
#include <iterator>
#include <limits>

namespace veltrane {

namespace {

void putInt32(std::uint8_t* at, std::int32_t value) {
    // Going through unsigned keeps the two's complement pattern of a negative value: -2 is stored
    // as FE FF FF FF.
    const auto bits = static_cast<std::uint32_t>(value);
    at[0] = static_cast<std::uint8_t>(bits);
    at[1] = static_cast<std::uint8_t>(bits >> 8);
    at[2] = static_cast<std::uint8_t>(bits >> 16);
    at[3] = static_cast<std::uint8_t>(bits >> 24);
}

constexpr std::int64_t largestHeaderValue = std::numeric_limits<std::int32_t>::max();

bool fitsHeaderField(std::int64_t value) {
    return value >= 0 && value <= largestHeaderValue;
}

std::int32_t getInt32(const std::uint8_t* at) {
    const std::uint32_t bits =
        static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
        static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
    return static_cast<std::int32_t>(bits);
}

} // namespace

const std::array<std::uint8_t, 4>& magicOf(TGame game) {
    // Any value other than gmDriverParallelLines gets Driv3r's magic. The reference is to a
    // constant, so it stays valid.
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

std::int64_t pcmStreamRate(std::int64_t sampleRate) {
    // 44100 Hz gives 352800. From 268435456 Hz on the product exceeds a header field, and the
    // 64-bit result lets FillXAHeader notice.
    return sampleRate * 8;
}

std::int64_t compressedStreamRate(std::int64_t blocksPerSecond) {
    return blocksPerSecond * 4 * XACompressedBlockSize;
}

std::int64_t imaFramesPerBlock(std::int64_t blockByteLength) {
    // A 2048-byte block leaves (2048 - 8) / 2 = 1020 code bytes per channel, hence 1 + 2 * 1020 =
    // 2041 frames; 10 bytes give 3, and 9 give 0.
    const std::int64_t codeBytesPerChannel =
        (blockByteLength - 4 * XAChannelCount) / XAChannelCount;
    return codeBytesPerChannel < 1 ? 0 : 1 + 2 * codeBytesPerChannel;
}

std::int64_t track1OffsetAfter(std::int64_t track0Size) {
    const std::int64_t blocks =
        track0Size / XATrackAlignment + (track0Size % XATrackAlignment != 0 ? 1 : 0);
    return XATrack0Offset + XATrackAlignment * blocks;
}

std::optional<TXAHeader> FillXAHeader(TGame Game, std::int32_t SampleRate, bool Compressed,
                                      std::int32_t CompressedStreamRate, std::int64_t Track0Size,
                                      std::optional<std::int64_t> Track1Size) {
    const std::int64_t streamRate = Compressed ? CompressedStreamRate : pcmStreamRate(SampleRate);
    // Presence decides, not size: a Track1Size holding 0 still gets an offset, while an empty one
    // leaves both fields 0.
    const std::int64_t track1Offset = Track1Size ? track1OffsetAfter(Track0Size) : 0;
    const std::int64_t track1Size = Track1Size.value_or(0);
    // Must come before the casts below, which would silently wrap. The offset can fail although
    // Track0Size fits: 2147483647 bytes would put track 1 at 2147485696.
    for (std::int64_t value : {static_cast<std::int64_t>(SampleRate), streamRate, Track0Size,
                               track1Offset, track1Size}) {
        if (!fitsHeaderField(value)) {
            return std::nullopt;
        }
    }
    TXAHeader header;
    header.Magic = magicOf(Game);
    header.FixedTwo = 2;
    header.SampleRate = SampleRate;
    header.Compressed = Compressed ? 1 : 0;
    header.Track0Offset = XATrack0Offset;
    header.Track1Offset = static_cast<std::int32_t>(track1Offset);
    header.Track0Size = static_cast<std::int32_t>(Track0Size);
    header.Track1Size = static_cast<std::int32_t>(track1Size);
    header.StreamRate = static_cast<std::int32_t>(streamRate);
    header.BlockSize = Compressed ? XACompressedBlockSize : 0;
    return header;
}

std::array<std::uint8_t, XAHeaderByteLength> encodeXAHeader(const TXAHeader& header) {
    std::array<std::uint8_t, XAHeaderByteLength> bytes{};
    std::copy(header.Magic.begin(), header.Magic.end(), bytes.begin());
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
    // Same order as the list in encodeXAHeader; a field moved in only one of them would be read
    // from another field's bytes.
    std::int32_t* fields[] = {&header.FixedTwo,     &header.SampleRate,   &header.Compressed,
                              &header.Track0Offset, &header.Track1Offset, &header.Track0Size,
                              &header.Track1Size,   &header.StreamRate,   &header.BlockSize};
    for (size_t i = 0; i < std::size(fields); ++i) {
        *fields[i] = getInt32(bytes.data() + 4 + 4 * i);
    }
    return header;
}

} // namespace veltrane
