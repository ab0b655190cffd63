// MPEG audio whose format changes midway, as two files joined byte for byte
// are: the whole of it comes in the first part's format, the rest converted,
// and the source says where the change was.
#include "tests/decoder/LoadedDecoder.h"
#include "tests/support/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>

using namespace veltrane::test;

namespace {

constexpr int kSeconds = 10;
// A frame or two of either part: the encoders' padding where a part's
// Xing frame is not at hand.
constexpr double kSlackSeconds = 2 * 1152.0 / 22050;

struct Part {
    int channelCount;
    int sampleRate;
};

struct JoinCase {
    const char* name;
    Part first;
    Part second;
    const char* change; // what the warning names
};

std::string joinedMp3(const TempFolder& folder, const JoinCase& row) {
    std::vector<std::uint8_t> joined;
    for (const Part& part : {row.first, row.second}) {
        const std::string path = folder.file(std::to_string(part.sampleRate) + ".mp3");
        writeAudioFile(path, AudioFileType::Mp3, part.channelCount, part.sampleRate,
                       kSeconds * part.sampleRate, chordSignal(part.sampleRate));
        const std::vector<std::uint8_t> bytes = readFileBytes(path);
        joined.insert(joined.end(), bytes.begin(), bytes.end());
    }
    writeFileBytes(folder.file("joined.mp3"), joined);
    return folder.file("joined.mp3");
}

double rms(const std::vector<std::int16_t>& samples, std::size_t start, std::size_t count) {
    double sum = 0.0;
    for (std::size_t i = start; i < start + count; ++i) {
        sum += static_cast<double>(samples[i]) * samples[i];
    }
    return std::sqrt(sum / static_cast<double>(count));
}

class JoinedMp3 : public testing::TestWithParam<JoinCase> {};

TEST_P(JoinedMp3, DecodesBothPartsInTheFirstPartsFormatAndSaysWhereItChanged) {
    const JoinCase& row = GetParam();
    TempFolder folder;
    const std::string path = joinedMp3(folder, row);

    std::vector<std::int16_t> first;
    std::vector<std::int16_t> again;
    std::vector<std::string> tags;
    SourceFormat format;
    int length = 0;
    const std::string output = capturedOutputOf([&] {
        SourceRef source = openSource(path);
        ASSERT_TRUE(source);
        format = formatOf(source.get());
        length = source->getLength();
        first = asSamples16(readToEnd(source.get(), 1000));
        source->reset();
        again = asSamples16(readToEnd(source.get()));
        for (int i = 0; i < source->getTagCount(); ++i) {
            tags.push_back(std::string(source->getTagType(i)) + "/" + source->getTagKey(i) + ": " +
                           source->getTagValue(i));
        }
    });
    EXPECT_EQ(output, "");
    EXPECT_EQ(format.channelCount, row.first.channelCount);
    EXPECT_EQ(format.sampleRate, row.first.sampleRate);
    EXPECT_NEAR(static_cast<double>(length) / format.sampleRate, 2 * kSeconds, kSlackSeconds);
    ASSERT_EQ(first.size(), static_cast<std::size_t>(length) * format.channelCount);
    EXPECT_TRUE(again == first) << "two reads give the same frames";

    // The second part is there, not silence, to its last stretch.
    const std::size_t stretch =
        static_cast<std::size_t>(format.sampleRate / 10) * format.channelCount;
    for (std::size_t start = first.size() / 2; start + 3 * stretch <= first.size();
         start += stretch) {
        ASSERT_GT(rms(first, start, stretch), 1000.0) << "silent from sample " << start;
    }
    ASSERT_EQ(tags.size(), 1u);
    // std::regex, not gtest's: on Windows gtest knows only a simple syntax.
    const std::regex warning(std::string("decoder/warning: The audio changes to ") + row.change +
                             " at 0:1[0-9]\\.[0-9]{3}; .*");
    EXPECT_TRUE(std::regex_match(tags[0], warning)) << tags[0];
}

INSTANTIATE_TEST_SUITE_P(
    Joins, JoinedMp3,
    testing::Values(
        JoinCase{
            "StereoThenMonoAtHalfTheRate", {2, 44100}, {1, 22050}, "22050 Hz, 1 channel\\(s\\)"},
        JoinCase{
            "MonoThenStereoAtTwiceTheRate", {1, 22050}, {2, 44100}, "44100 Hz, 2 channel\\(s\\)"},
        JoinCase{"StereoThenStereoAt48000", {2, 44100}, {2, 48000}, "48000 Hz, 2 channel\\(s\\)"}),
    [](const testing::TestParamInfo<JoinCase>& info) { return info.param.name; });

} // namespace
