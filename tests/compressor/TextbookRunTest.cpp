// The textbook encoder run through a track, which the search encoder of a
// track measures each block against: it must give the step index each block
// starts at and the error of each channel of each block that the textbook
// encoder's own blocks have. And where the search's codes for a channel of a
// block lose to it, the search encoder must keep exactly the textbook
// encoder's codes for that channel.
#include "tests/compressor/ReferenceDecoder.h"

#include "modules/imamgr/codec/BlockLayout.h"
#include "modules/imamgr/codec/GreedyBlockEncoder.h"
#include "modules/imamgr/codec/SearchBlockEncoder.h"
#include "modules/imamgr/codec/TrackCodec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

using namespace veltrane;

namespace {

// Loud chords on a DC offset, clipping at the top rail in their peaks, with a
// quiet stretch in the middle: every kind of step the encoders take.
std::vector<std::int16_t> music(int frameCount, int channelCount) {
    std::vector<std::int16_t> samples(static_cast<std::size_t>(frameCount) * channelCount);
    for (int frame = 0; frame < frameCount; ++frame)
        for (int channel = 0; channel < channelCount; ++channel) {
            const double t = frame / 44100.0;
            const double loudness = (frame / 3000) % 3 == 1 ? 0.02 : 1.0;
            const double value =
                6000.0 + loudness * (20000.0 * std::sin(2 * std::numbers::pi * 97.0 * t + channel) +
                                     9000.0 * std::sin(2 * std::numbers::pi * 2311.0 * t));
            samples[static_cast<std::size_t>(frame) * channelCount + channel] =
                static_cast<std::int16_t>(std::clamp(std::lround(value), -32768l, 32767l));
        }
    return samples;
}

struct BlockChannel {
    int startIndex = 0;
    std::int64_t squaredError = 0;
    std::vector<std::int16_t> decoded; // the track's frames of the block
};

// Each channel of each block of encoded, as the games' decoder reads it,
// against the track's samples.
std::vector<BlockChannel> blockChannels(const ima::BlockLayout& layout,
                                        const std::vector<std::uint8_t>& encoded,
                                        const std::vector<std::int16_t>& samples) {
    const int channelCount = layout.channelCount();
    const int framesPerBlock = layout.framesPerBlock();
    const auto frameCount = static_cast<int>(samples.size()) / channelCount;
    const auto decoded = test::referenceDecode(encoded, layout.blockByteLength(), channelCount);
    std::vector<BlockChannel> result;
    for (int first = 0; first < frameCount; first += framesPerBlock)
        for (int channel = 0; channel < channelCount; ++channel) {
            BlockChannel blockChannel;
            const std::size_t block = static_cast<std::size_t>(first / framesPerBlock);
            blockChannel.startIndex = encoded[block * layout.blockByteLength() + 4 * channel + 2];
            for (int frame = first; frame < std::min(frameCount, first + framesPerBlock); ++frame) {
                const std::size_t at = static_cast<std::size_t>(frame) * channelCount + channel;
                blockChannel.decoded.push_back(decoded[at]);
                if (frame > first) {
                    const std::int64_t error = samples[at] - decoded[at];
                    blockChannel.squaredError += error * error;
                }
            }
            result.push_back(blockChannel);
        }
    return result;
}

std::vector<std::uint8_t> textbookEncode(const ima::BlockLayout& layout,
                                         const std::vector<std::int16_t>& samples) {
    const std::int64_t frameCount =
        static_cast<std::int64_t>(samples.size()) / layout.channelCount();
    const std::int64_t blockCount = layout.blockCountForFrames(frameCount);
    std::vector<std::uint8_t> encoded(
        static_cast<std::size_t>(blockCount * layout.blockByteLength()));
    ima::GreedyBlockEncoder encoder(layout);
    ima::encodeBlockRange(encoder, layout, samples.data(), frameCount, 0, blockCount,
                          encoded.data());
    return encoded;
}

} // namespace

TEST(TextbookRun, GivesTheStepIndicesAndErrorsOfTheTextbookEncodersBlocks) {
    struct Case {
        int channelCount;
        int blockByteLength;
        int frameCount;
    };
    // A short last block (whose padding the textbook encoder encodes too,
    // carrying its step index nowhere), whole blocks, a track of one frame.
    for (const Case& c :
         {Case{2, 2048, 5 * 2041 + 700}, Case{1, 1024, 6 * 2041}, Case{2, 512, 1}}) {
        SCOPED_TRACE(testing::Message() << c.channelCount << " channels, blocks of "
                                        << c.blockByteLength << ", " << c.frameCount << " frames");
        const auto layout = *ima::BlockLayout::create(c.blockByteLength, c.channelCount);
        const auto samples = music(c.frameCount, c.channelCount);
        const auto expected = blockChannels(layout, textbookEncode(layout, samples), samples);
        const auto run = ima::textbookChannelBlocks(layout, samples.data(), c.frameCount);
        ASSERT_EQ(run.size(), expected.size());
        for (std::size_t i = 0; i < run.size(); ++i) {
            EXPECT_EQ(run[i].startIndex, expected[i].startIndex) << "channel of block " << i;
            EXPECT_EQ(run[i].squaredError, expected[i].squaredError) << "channel of block " << i;
        }
    }
}

TEST(TrackSearch, KeepsTheTextbookCodesOfEveryChannelOfABlockWhereItsOwnLose) {
    // A search narrowed to its best state loses to the textbook encoder in
    // many blocks of loud music.
    ima::SearchSettings narrow;
    narrow.trellis.marginSixteenths = 0;
    narrow.trellis.windowBelow = 0;
    narrow.trellis.windowAbove = 0;
    narrow.trellis.reachFrames = 0;
    narrow.startIndexCount = 1;
    const auto layout = *ima::BlockLayout::create(2048, 2);
    const int frameCount = 12 * 2041 + 300;
    const auto samples = music(frameCount, 2);
    std::vector<std::uint8_t> encoded(
        static_cast<std::size_t>(layout.blockCountForFrames(frameCount) * 2048));
    ima::SearchBlockEncoder encoder(layout, narrow);
    ima::encodeTrackOnThisThread(encoder, layout, samples.data(), frameCount, encoded.data());
    ASSERT_GT(encoder.fallbackCount(), 0) << "the narrowed search never lost; nothing is tested";

    const auto search = blockChannels(layout, encoded, samples);
    const auto textbook = blockChannels(layout, textbookEncode(layout, samples), samples);
    ASSERT_EQ(search.size(), textbook.size());
    std::int64_t textbookKept = 0;
    for (std::size_t i = 0; i < search.size(); ++i) {
        EXPECT_LE(search[i].squaredError, textbook[i].squaredError) << "channel of block " << i;
        if (search[i].startIndex == textbook[i].startIndex &&
            search[i].decoded == textbook[i].decoded)
            ++textbookKept;
    }
    EXPECT_GE(textbookKept, encoder.fallbackCount());
}
