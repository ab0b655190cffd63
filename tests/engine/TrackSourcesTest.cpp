// The three track stages against the decoder double: what they ask the
// decoder in which order, what they log, and what they release when.
#include "engine/TrackSources.h"
#include "engine/Audiere.h"

#include "tests/support/RunStateWithDoubles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <utility>

using namespace veltrane;
using namespace veltrane::test;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// Tags a message the way the recorder stores it, so that log lines and decoder calls can stand in
// one expected list and their order relative to each other is checked too.
std::string logged(const std::string& text) {
    return "log: " + text;
}

// Interleaved 16-bit samples as the double delivers them, little-endian bytes.
TBuffer fakeSampleBytes(int channels, std::int64_t deliveredFrames, std::int64_t frameCount) {
    // The size comes from frameCount, not from deliveredFrames, and starts zeroed: frames that
    // were promised but not delivered are expected as zero samples, which is silence in signed
    // 16-bit. At two bytes a sample, 1000 stereo frames make 4000 bytes.
    TBuffer bytes(static_cast<std::size_t>(frameCount * channels * 2), 0);
    for (std::int64_t frame = 0; frame < deliveredFrames; ++frame) {
        for (int channel = 0; channel < channels; ++channel) {
            // Going through an unsigned type keeps the bit pattern of a negative sample, so that
            // the shift below yields its plain high byte: -2 becomes 0xFFFE and is stored as FE
            // FF.
            const auto value = static_cast<std::uint16_t>(FakeDecoder::sampleValue(frame, channel));
            // Samples of one frame lie side by side, so channel 1 of frame 3 in a stereo track
            // starts at byte (3 * 2 + 1) * 2 = 14.
            const auto at = static_cast<std::size_t>((frame * channels + channel) * 2);
            bytes[at] = static_cast<std::uint8_t>(value & 0xFF);
            bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
        }
    }
    return bytes;
}

class TrackSources : public RunStateWithDoubles {
protected:
    // Runs before SetUp and before the test body, so the flag is settled by the time either of
    // them reads it.
    TrackSources() { loadsCompressor = false; }

    FakeDecoder& decoder() { return modules.decoder(); }
};

// Takes one track through all three stages. Each stage is an ASSERT because the next one works on
// what it left behind; the empty second path stands for "no second track" and leads to no decoder
// call at all.
TEST_F(TrackSources, OneTrackIsOpenedCheckedAndReadInOneCall) {
    decoder().scriptSource("one.mp3", {.channels = 2, .sampleRate = 22050, .frameCount = 1000});

    ASSERT_TRUE(OpenTrackSources("one.mp3", "", Run));
    ASSERT_TRUE(CheckTrackFormats(Run));
    ASSERT_TRUE(LoadTrackSamples(Run));

    // ElementsAre compares the whole list, so an additional call fails the test just as a missing
    // or misplaced one does. Reading happens in a single call for all 1000 frames.
    EXPECT_THAT(recorder.events(),
                ElementsAre("open(one.mp3, 0)", "ref(one.mp3)", "getFormat(one.mp3)",
                            "getLength(one.mp3)",
                            logged("Track #0: 2 channel(s), 22050 Hz, 16 bits per sample"),
                            logged("Track #0: Loading samples"), "read(one.mp3, 1000)"));
    EXPECT_EQ(Track0.Channels, 2);
    EXPECT_EQ(Track0.SampleRate, 22050);
    EXPECT_EQ(Track0.FrameCount, 1000);
    EXPECT_EQ(Track0.SampleFormat, audiere::SF_S16);
    EXPECT_EQ(Buffer0, fakeSampleBytes(2, 1000, 1000));
    // With no second track given, its source and its buffer must both stay empty after every
    // stage.
    EXPECT_FALSE(Track1.Source);
    EXPECT_THAT(Buffer1, IsEmpty());
    EXPECT_TRUE(Track0.Source) << "a loaded track stays open for the later stages";
}

// Both tracks are opened before either is queried, and both are queried and logged before the
// first read, so a fault in Track1 is found before any time goes into decoding Track0. The scripts
// leave out channels and rate; the log lines show the double's defaults, 2 and 44100.
TEST_F(TrackSources, TwoTracksAreCheckedBeforeEitherIsDecoded) {
    decoder().scriptSource("a.wav", {.frameCount = 300});
    decoder().scriptSource("b.ogg", {.frameCount = 200});
    Buffer0.assign(7, 0xEE); // what a buffer held before is discarded
    Buffer1.assign(9, 0xEE);

    ASSERT_TRUE(OpenTrackSources("a.wav", "b.ogg", Run));
    ASSERT_TRUE(CheckTrackFormats(Run));
    ASSERT_TRUE(LoadTrackSamples(Run));

    EXPECT_THAT(recorder.events(),
                ElementsAre("open(a.wav, 0)", "ref(a.wav)", "open(b.ogg, 0)", "ref(b.ogg)",
                            "getFormat(a.wav)", "getLength(a.wav)",
                            logged("Track #0: 2 channel(s), 44100 Hz, 16 bits per sample"),
                            "getFormat(b.ogg)", "getLength(b.ogg)",
                            logged("Track #1: 2 channel(s), 44100 Hz, 16 bits per sample"),
                            logged("Track #0: Loading samples"), "read(a.wav, 300)",
                            logged("Track #1: Loading samples"), "read(b.ogg, 200)"));
    // The comparison covers size and content: exactly 300 * 4 = 1200 and 200 * 4 = 800 bytes, with
    // none of the 0xEE bytes assigned above left over in front or behind.
    EXPECT_EQ(Buffer0, fakeSampleBytes(2, 300, 300));
    EXPECT_EQ(Buffer1, fakeSampleBytes(2, 200, 200));
}

// The decoder promises 500 frames and hands over 120. Whichever way the samples are loaded, the
// buffer must keep the promised length and hold zeros after the delivered part.
TEST_F(TrackSources, FramesTheDecoderDoesNotDeliverStaySilent) {
    ConversionOptions adapting;
    adapting.AdaptTracks = true;
    ConversionOptions inPieces;
    // The callback does nothing; that one is set at all is what distinguishes this load from the
    // first.
    inPieces.Progress = [](ConversionStage, int, double) {};
    // An absent options value selects the overload of LoadTrackSamples that takes none.
    const std::pair<const char*, std::optional<ConversionOptions>> loads[] = {
        {"in one read", std::nullopt}, {"adapting", adapting}, {"in pieces", inPieces}};
    for (const auto& [name, options] : loads) {
        SCOPED_TRACE(name);
        decoder().scriptSource("cut.mp3", {.frameCount = 500, .framesDelivered = 120});
        ASSERT_TRUE(OpenTrackSources("cut.mp3", "", Run));
        ASSERT_TRUE(CheckTrackFormats(Run));
        // The heap's last free block of the track's size is full of noise, so
        // that bytes the stage leaves unwritten would show.
        TBuffer().swap(Buffer0);
        { const TBuffer noise(500 * 4, 0xEE); }
        // The noise block just freed has the track's exact size, 500 frames of 4 bytes, which
        // makes it a likely block for the buffer allocated in this call.
        ASSERT_TRUE(options ? LoadTrackSamples(Run, *options) : LoadTrackSamples(Run));
        // Of the 2000 bytes, the first 120 * 4 = 480 carry samples and the other 1520 must be
        // zero.
        EXPECT_EQ(Buffer0, fakeSampleBytes(2, 120, 500));
        // The source is still open after loading, so it is let go here before the next round opens
        // the track again.
        Run.release();
    }
}

// Zero frames are a valid length, unlike a negative one. The load stage does not skip such a
// track: the decoder still gets a read, for 0 frames, as the last event.
TEST_F(TrackSources, AnEmptyTrackPassesAndIsReadForNoFrames) {
    decoder().scriptSource("empty.wav", {.frameCount = 0});
    ASSERT_TRUE(OpenTrackSources("empty.wav", "", Run));
    ASSERT_TRUE(CheckTrackFormats(Run));
    ASSERT_TRUE(LoadTrackSamples(Run));
    EXPECT_THAT(Buffer0, IsEmpty());
    EXPECT_EQ(recorder.events().back(), "read(empty.wav, 0)");
}

// The second file is scripted and could be opened, so the lack of an open event for it shows that
// the stage stops at the first failure. Nothing was opened, hence there is no ref or unref either.
TEST_F(TrackSources, AnUnreadableTrack0IsReportedAloneAndTrack1IsNotTried) {
    decoder().scriptSource("b.wav", {.frameCount = 10});
    EXPECT_FALSE(OpenTrackSources("/in/missing 0.mp3", "b.wav", Run));
    EXPECT_THAT(recorder.events(),
                ElementsAre("open(/in/missing 0.mp3, 0)",
                            logged("Error: Could not read \"/in/missing 0.mp3\".")));
    EXPECT_FALSE(Track0.Source);
    EXPECT_FALSE(Track1.Source);
}

// Once Track0 is open, a failure on Track1 has to undo it: the single ref is matched by a single
// unref, and the message comes before it. The second path holds two backslashes in a row, which
// the message must repeat unchanged.
TEST_F(TrackSources, AnUnreadableTrack1ReleasesTrack0OnceAfterTheMessage) {
    decoder().scriptSource("a.wav", {.frameCount = 10});
    EXPECT_FALSE(OpenTrackSources("a.wav", "C:\\\\temp1.ogg", Run));
    EXPECT_THAT(recorder.events(),
                ElementsAre("open(a.wav, 0)", "ref(a.wav)", "open(C:\\\\temp1.ogg, 0)",
                            logged("Error: Could not read \"C:\\\\temp1.ogg\"."), "unref(a.wav)"));
    EXPECT_FALSE(Track0.Source);
    EXPECT_FALSE(Track1.Source);
    // The double's own count backs up the event list: no source is left open after the refusal.
    EXPECT_EQ(decoder().openSourceCount(), 0);
}

// A front end that converts copies has the log name the files it was given.
TEST_F(TrackSources, AnUnreadableTrackIsLoggedUnderItsDisplayName) {
    // Only the first staged file is scripted, so the second open fails. The open events still
    // carry the staged paths; the display name replaces the path in the message alone.
    decoder().scriptSource("/stage/temp.wav", {.frameCount = 10});
    ConversionOptions named;
    named.Track0DisplayName = "/music/one.wav";
    named.Track1DisplayName = "/music/two.ogg";
    EXPECT_FALSE(OpenTrackSources("/stage/temp.wav", "/stage/temp1.ogg", Run, named));
    EXPECT_THAT(recorder.events(), ElementsAre("open(/stage/temp.wav, 0)", "ref(/stage/temp.wav)",
                                               "open(/stage/temp1.ogg, 0)",
                                               logged("Error: Could not read \"/music/two.ogg\"."),
                                               "unref(/stage/temp.wav)"));
}

// Adapting, a track is refused by the length it would have once adapted, and
// the refusal names that length, not the one it was decoded with.
TEST_F(TrackSources, AdaptingMeasuresTheAdaptedTrack) {
    ConversionOptions adapting;
    adapting.AdaptTracks = true;
    // Track0 is the same in each row, 44100 Hz with 10 frames, and an adapted frame takes 4 bytes.
    // Doubling the rate turns 300000000 frames into 600000000, or 2400000000 bytes, though
    // 1200000000 would have fitted. Widening mono 8-bit takes 600000000 bytes to the same
    // 2400000000. Halving the rate brings 1000000000 frames down to 500000000, whose 2000000000
    // bytes fit.
    const struct {
        const char* name;
        FakeSourceScript track1;
        std::string lastLine; // the refusal; empty: the tracks pass
    } cases[] = {
        {"upsampled past the limit",
         {.sampleRate = 22050, .frameCount = 300000000},
         "Error: Track #1 is too long: 600000000 frames once resampled to 44100 Hz need more "
         "than 2147483647 bytes."},
        {"mono 8-bit widened past the limit",
         {.channels = 1, .sampleFormat = audiere::SF_U8, .frameCount = 600000000},
         "Error: Track #1 is too long: 600000000 frames need more than 2147483647 bytes."},
        {"downsampled within the limit", {.sampleRate = 88200, .frameCount = 1000000000}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        decoder().scriptSource("a", {.sampleRate = 44100, .frameCount = 10});
        decoder().scriptSource("b", c.track1);
        ASSERT_TRUE(OpenTrackSources("a", "b", Run));
        // Drops what the opening recorded, so that the last log line read below can only come from
        // the check.
        recorder.clear();
        // An empty lastLine doubles as the expected result: the check must pass exactly when no
        // refusal is given.
        EXPECT_EQ(CheckTrackFormats(Run, adapting), c.lastLine.empty());
        if (!c.lastLine.empty()) {
            EXPECT_EQ(recorder.logLines().back(), c.lastLine);
        }
        // A row that passes leaves its tracks open, so they are released before the next row opens
        // the same names.
        Run.release();
    }
}

// One row of the input rules: the tracks, the decoder's sample sizes, and the
// lines expected after the format lines (empty when the tracks pass).
struct RuleCase {
    const char* name;
    FakeSourceScript track0;
    // Without a value the second path is passed as empty and the row runs with one track.
    std::optional<FakeSourceScript> track1;
    // Expected in refused rows as well, because the formats of both tracks are logged before a
    // rule turns them down.
    std::vector<std::string> formatLines;
    std::string errorLine;                                        // empty: the tracks pass
    // Overrides the size that the double reports for one format code, which lets a row set code
    // and size against each other.
    std::optional<std::pair<int, int>> sampleSize = std::nullopt; // format, bytes
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in failure messages
// instead of a dump of its bytes.
void PrintTo(const RuleCase& row, std::ostream* out) {
    *out << row.name;
}

const std::string sixteenBitStereoError =
    "Error: All tracks are required to have 16-bit samples and 2 channels.";
// Expected only where both tracks meet the format rule; a pair that breaks both rules gets the
// format error alone.
const std::string sameRateError = "Error: All tracks are required to have the same sample rate.";
// A track with this code passes once the double sizes it at two bytes: the rule goes by the size
// the decoder reports, not by the code.
constexpr int unknownFormat = 7;

// The length limit applies to each track by itself at 4 bytes a frame: 536870911 frames need
// 2147483644 bytes and pass, while one frame more needs 2147483648, one byte over the limit. The
// rows also fix the precedence: a format fault is reported ahead of a differing rate and ahead of
// an excessive length.
const RuleCase ruleCases[] = {
    {"MonoTrack0BesideAValidTrack1",
     {.channels = 1, .frameCount = 10},
     FakeSourceScript{.frameCount = 10},
     {"Track #0: 1 channel(s), 44100 Hz, 16 bits per sample",
      "Track #1: 2 channel(s), 44100 Hz, 16 bits per sample"},
     sixteenBitStereoError},
    {"EightBitStereoTrack",
     {.sampleFormat = audiere::SF_U8, .frameCount = 10},
     std::nullopt,
     {"Track #0: 2 channel(s), 44100 Hz, 8 bits per sample"},
     sixteenBitStereoError},
    {"SixteenBitCodeThatTheDecoderSizesAtOneByte",
     {.frameCount = 10},
     std::nullopt,
     {"Track #0: 2 channel(s), 44100 Hz, 8 bits per sample"},
     sixteenBitStereoError,
     std::pair{audiere::SF_S16, 1}},
    {"UnknownCodeThatTheDecoderSizesAtTwoBytesPasses",
     {.sampleFormat = unknownFormat, .frameCount = 10},
     std::nullopt,
     {"Track #0: 2 channel(s), 44100 Hz, 16 bits per sample"},
     "",
     std::pair{unknownFormat, 2}},
    {"MonoTrack1WithAnotherRateGetsOnlyTheFormatError",
     {.sampleRate = 44100, .frameCount = 10},
     FakeSourceScript{.channels = 1, .sampleRate = 22050, .frameCount = 10},
     {"Track #0: 2 channel(s), 44100 Hz, 16 bits per sample",
      "Track #1: 1 channel(s), 22050 Hz, 16 bits per sample"},
     sixteenBitStereoError},
    {"TwoValidTracksWithDifferentRates",
     {.sampleRate = 44100, .frameCount = 10},
     FakeSourceScript{.sampleRate = 48000, .frameCount = 10},
     {"Track #0: 2 channel(s), 44100 Hz, 16 bits per sample",
      "Track #1: 2 channel(s), 48000 Hz, 16 bits per sample"},
     sameRateError},
    {"AnyRatePassesAlone",
     {.sampleRate = 7, .frameCount = 10},
     std::nullopt,
     {"Track #0: 2 channel(s), 7 Hz, 16 bits per sample"},
     ""},
    {"LongestTrackThatFitsPasses",
     {.frameCount = 536870911},
     FakeSourceScript{.frameCount = 536870911},
     {"Track #0: 2 channel(s), 44100 Hz, 16 bits per sample",
      "Track #1: 2 channel(s), 44100 Hz, 16 bits per sample"},
     ""},
    {"Track0TooLongForItsBytesToBeCounted",
     {.frameCount = 600000000},
     std::nullopt,
     {"Track #0: 2 channel(s), 44100 Hz, 16 bits per sample"},
     "Error: Track #0 is too long: 600000000 frames need more than 2147483647 bytes."},
    {"Track1OneFrameTooLong",
     {.frameCount = 10},
     FakeSourceScript{.frameCount = 536870912},
     {"Track #0: 2 channel(s), 44100 Hz, 16 bits per sample",
      "Track #1: 2 channel(s), 44100 Hz, 16 bits per sample"},
     "Error: Track #1 is too long: 536870912 frames need more than 2147483647 bytes."},
    {"NegativeLength",
     {.frameCount = -1},
     std::nullopt,
     {"Track #0: 2 channel(s), 44100 Hz, 16 bits per sample"},
     "Error: Track #0 reports a negative length (-1 frames)."},
    {"FormatRuleComesBeforeTheLengthRule",
     {.sampleFormat = audiere::SF_U8, .frameCount = 2000000000},
     std::nullopt,
     {"Track #0: 2 channel(s), 44100 Hz, 8 bits per sample"},
     sixteenBitStereoError},
};

// Joins the fixture with a row as parameter, so each row runs as a test of its own on a new
// fixture.
class TrackRules : public TrackSources, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(TrackRules, LogFormatsThenTheFirstFailingRuleAndReleaseTrack1First) {
    const RuleCase& rule = GetParam();
    decoder().scriptSource("a", rule.track0);
    if (rule.track1) {
        decoder().scriptSource("b", *rule.track1);
    }
    // The size must be in place before the tracks are opened and checked, since the bits in the
    // format line are derived from it.
    if (rule.sampleSize) {
        decoder().setSampleSize(rule.sampleSize->first, rule.sampleSize->second);
    }
    ASSERT_TRUE(OpenTrackSources("a", rule.track1 ? "b" : "", Run));
    // Leaves only the check's own events, so the log lines can be compared as a complete list.
    recorder.clear();

    const bool passed = CheckTrackFormats(Run);

    std::vector<std::string> expectedLines = rule.formatLines;
    if (!rule.errorLine.empty()) {
        expectedLines.push_back(rule.errorLine);
    }
    EXPECT_THAT(recorder.logLines(), ElementsAreArray(expectedLines));
    EXPECT_EQ(passed, rule.errorLine.empty());
    if (!passed) {
        // The expected end of the events is the message, then the releases in the reverse of the
        // opening order. Only this tail is compared; the format and length queries before it are
        // left open.
        std::vector<std::string> expectedTail = {logged(rule.errorLine)};
        if (rule.track1) {
            expectedTail.push_back("unref(b)");
        }
        expectedTail.push_back("unref(a)");
        const std::vector<std::string>& events = recorder.events();
        // Stepping back from end() by more elements than there are would be undefined, so a list
        // that is too short has to stop the test here.
        ASSERT_GE(events.size(), expectedTail.size());
        EXPECT_THAT(std::vector<std::string>(events.end() - static_cast<long>(expectedTail.size()),
                                             events.end()),
                    ElementsAreArray(expectedTail));
        EXPECT_FALSE(Track0.Source);
        EXPECT_FALSE(Track1.Source);
        EXPECT_EQ(decoder().openSourceCount(), 0);
    }
}

// The row's name becomes the last part of the test's name. GoogleTest accepts only letters, digits
// and underscores there and needs each name to be unique, which binds any row added to the table.
INSTANTIATE_TEST_SUITE_P(Cases, TrackRules, ::testing::ValuesIn(ruleCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
