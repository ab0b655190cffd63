// The XA file's layout: the 40-byte header at the front of every file, where
// the tracks lie behind it, and the sizes that the games read. The writer (the
// conversion run) and the readers (`info`, `extract`) share this one
// description; nothing here reads or writes a file.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace veltrane {

// The target game; it decides the header's magic and nothing else.
enum TGame : std::uint8_t {
    gmDriv3r = 0,
    gmDriverParallelLines = 1,
};

inline constexpr std::int32_t XAHeaderByteLength = 40;
inline constexpr std::int32_t XATrackAlignment = 2048; // track data start on 2048-byte boundaries
inline constexpr std::int32_t XATrack0Offset = 2048;
inline constexpr std::int32_t XACompressedBlockSize = 2048; // bytes of one IMA ADPCM block

// The games' tracks are always stereo: the header has no channel count.
inline constexpr int XAChannelCount = 2;
// Bytes of one frame of a PCM track: a 16-bit little-endian sample per channel.
inline constexpr int XAPcmFrameByteLength = 2 * XAChannelCount;
// The smallest IMA ADPCM block: a 4-byte header and one byte of codes per channel.
inline constexpr int XAMinImaBlockByteLength = 5 * XAChannelCount;

// The magics as bytes, in file order. Driv3r's reads 0x92783465 as a
// little-endian word; Driver Parallel Lines' is the text "XA30".
inline constexpr std::array<std::uint8_t, 4> XAMagicDriv3r = {0x65, 0x34, 0x78, 0x92};
inline constexpr std::array<std::uint8_t, 4> XAMagicDriverParallelLines = {0x58, 0x41, 0x33, 0x30};

// Ten consecutive 4-byte fields; every number little-endian in the file.
struct TXAHeader {
    std::array<std::uint8_t, 4> Magic{};
    std::int32_t FixedTwo = 2;
    std::int32_t SampleRate = 0;   // Hz
    std::int32_t Compressed = 0;   // 0: 16-bit PCM, 1: IMA ADPCM
    std::int32_t Track0Offset = 0; // bytes from the start of the file
    std::int32_t Track1Offset = 0; // 0 when there is no track 1
    std::int32_t Track0Size = 0;   // bytes
    std::int32_t Track1Size = 0;   // bytes; 0 when there is no track 1
    std::int32_t StreamRate = 0;   // see pcmStreamRate and compressedStreamRate
    std::int32_t BlockSize = 0;    // PCM: 0; ADPCM: XACompressedBlockSize

    bool operator==(const TXAHeader&) const = default;
};

const std::array<std::uint8_t, 4>& magicOf(TGame game);
// The game whose magic the header carries, if it is one of the two.
std::optional<TGame> gameOf(const std::array<std::uint8_t, 4>& magic);

// The header's StreamRate of a PCM file: 8 for each frame a second.
std::int64_t pcmStreamRate(std::int64_t sampleRate);
// The header's StreamRate of a compressed file: 8192 (four times the
// 2048-byte block) for each whole block played a second.
std::int64_t compressedStreamRate(std::int64_t blocksPerSecond);

// Frames (per channel) that one stereo IMA ADPCM block of blockByteLength
// bytes decodes to: the header sample and two codes per byte of the
// channel's share; 0 for a block too small to hold a code.
std::int64_t imaFramesPerBlock(std::int64_t blockByteLength);

// Where track 1 begins behind track 0's data: the next multiple of 2048 at or
// after its end (a size already on the grid, 0 included, is not raised).
std::int64_t track1OffsetAfter(std::int64_t track0Size);

// The header of an XA file for the game holding track 0 (and track 1 when
// Track1Size is set) at SampleRate. CompressedStreamRate is the compression
// stage's value and is used only when Compressed. Empty when a field would
// not fit its signed 32 bits (or would be negative), which no file can carry.
std::optional<TXAHeader> FillXAHeader(TGame Game, std::int32_t SampleRate, bool Compressed,
                                      std::int32_t CompressedStreamRate, std::int64_t Track0Size,
                                      std::optional<std::int64_t> Track1Size);

// The header as the 40 bytes of the file, whatever the host's byte order.
std::array<std::uint8_t, XAHeaderByteLength> encodeXAHeader(const TXAHeader& header);
TXAHeader decodeXAHeader(const std::array<std::uint8_t, XAHeaderByteLength>& bytes);

} // namespace veltrane
