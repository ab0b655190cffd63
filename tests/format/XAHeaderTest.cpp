/*
 * Checks that the XA header is encoded and decoded byte for byte, that magics and games map to
 * each other, and that the second track lands on a 2048-byte boundary.
 */
#include "format/XAHeader.h"

#include <gtest/gtest.h>

using namespace veltrane;

TEST(XAHeader, EncodesTheDriverParallelLinesExampleByteForByte) {
    TXAHeader header;
    header.Magic = magicOf(gmDriverParallelLines);
    header.SampleRate = 44100;
    header.Track0Offset = 2048;
    header.Track1Offset = 180224;
    header.Track0Size = 176400;
    header.Track1Size = 176400;
    header.StreamRate = 352800;
    // Numbers are stored low byte first: 44100 is 0xAC44 and appears as 44 ac 00 00.
    const std::array<std::uint8_t, 40> expected = {
        0x58, 0x41, 0x33, 0x30, 0x02, 0x00, 0x00, 0x00, 0x44, 0xac, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0xc0, 0x02, 0x00, 0x10, 0xb1, 0x02, 0x00,
        0x10, 0xb1, 0x02, 0x00, 0x20, 0x62, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(encodeXAHeader(header), expected);
    EXPECT_EQ(decodeXAHeader(expected), header);
}

TEST(XAHeader, MagicsNameTheirGames) {
    EXPECT_EQ(gameOf(magicOf(gmDriv3r)), gmDriv3r);
    EXPECT_EQ(gameOf(magicOf(gmDriverParallelLines)), gmDriverParallelLines);
    EXPECT_EQ(gameOf({0, 0, 0, 0}), std::nullopt);
}

// The size is rounded up to a multiple of 2048 and 2048 is added: 2049 gives 4096 + 2048 = 6144.
TEST(XAHeader, Track1StartsAtTheNextMultipleOf2048) {
    const std::pair<std::int64_t, std::int64_t> cases[] = {
        {0, 2048}, {2047, 4096}, {2048, 4096}, {2049, 6144}, {176400, 180224}};
    for (auto [size, offset] : cases) {
        EXPECT_EQ(track1OffsetAfter(size), offset) << "Track0Size " << size;
    }
}
