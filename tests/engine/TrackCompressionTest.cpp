// The compression stage against the compressor double: the calls and their
// arguments in order, the rate fit and its warning, and every way the stage
// refuses.
#include "engine/TrackCompression.h"
#include "engine/Audiere.h"
#include "engine/IMAHeader.h"
#include "engine/TrackSources.h"

#include "tests/support/RunStateWithDoubles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cfenv>
#include <cstdio>
#include <cstdlib>
#include <optional>

using namespace veltrane;
using namespace veltrane::test;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// glibc keeps the search path of a LOCPATH locale for good; not a leak of ours.
extern "C" const char* __lsan_default_suppressions() {
    // The runtime of the leak checker calls this function itself; each line of the text it returns
    // suppresses leaks whose stack matches the pattern after "leak:".
    return "leak:__argz_add_sep\n";
}

namespace {

// Log lines stand among the recorded events with this prefix, so one expected list can pin where a
// message falls between two compressor calls. recorder.logLines() gives the same lines without it.
std::string logged(const std::string& text) {
    return "log: " + text;
}

// Sets an environment variable for the life of the object.
class ScopedEnvironment {
public:
    // Only the pointer to the name is kept, so the name must outlive the object; the callers pass
    // string literals. The old value is copied before set() runs, because changing the environment
    // may invalidate what getenv returned.
    ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            previous_ = old;
        }
        set(name, value.c_str());
    }
    // Objects for the same variable may be nested, since they are destroyed in reverse order:
    // "xx_COMMA" set over the fixture's "C" goes back to "C" first, and the fixture's own object
    // then restores what was there before.
    ~ScopedEnvironment() {
        if (previous_) {
            set(name_, previous_->c_str());
        } else {
            unset(name_);
        }
    }

private:
#ifdef _WIN32
    static void set(const char* name, const char* value) {
        _putenv_s(name, value);
    }
    static void unset(const char* name) {
        _putenv_s(name, "");
    } // an empty value removes it
#else
    static void set(const char* name, const char* value) {
        setenv(name, value, 1);
    }
    static void unset(const char* name) {
        unsetenv(name);
    }
#endif

    const char* name_;
    // Empty when the variable did not exist, which differs from one that existed with an empty
    // value: the first is removed again, the second is set again.
    std::optional<std::string> previous_;
};

// Interleaved 16-bit samples 1, 2, 3, ... (offset by seed) as bytes.
TBuffer countingSamples(std::size_t byteLength, int seed) {
    TBuffer bytes(byteLength);
    // Written as at + 1 < byteLength so that a length of 0 runs no round and an odd length leaves
    // its last byte zero, as with the 3999 bytes of a short track 1.
    for (std::size_t at = 0; at + 1 < byteLength; at += 2) {
        // With seed 20000 and at = 2 the value is 20002, or 0x4E22, stored low byte first as 22
        // 4E. Values wrap at 65536.
        const auto value = static_cast<std::uint16_t>(seed + at / 2 + 1);
        bytes[at] = static_cast<std::uint8_t>(value & 0xFF);
        bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
    }
    return bytes;
}

// Reads the bytes back as little-endian samples, the reverse of countingSamples: 22 4E gives
// 20002. An odd last byte is dropped, and values from 0x8000 up turn negative in the cast.
std::vector<std::int16_t> samplesOf(const TBuffer& bytes) {
    std::vector<std::int16_t> samples(bytes.size() / 2);
    for (std::size_t index = 0; index < samples.size(); ++index) {
        samples[index] = static_cast<std::int16_t>(bytes[2 * index] | (bytes[2 * index + 1] << 8));
    }
    return samples;
}

// What the compressor double is expected to write for its load number loadIndex, counted from 0.
// The position goes into each byte as well, so a buffer can be compared whole.
TBuffer fakeCompressedBytes(int loadIndex, std::size_t byteLength) {
    TBuffer bytes(byteLength);
    for (std::size_t index = 0; index < byteLength; ++index) {
        bytes[index] = FakeCompressor::compressedByte(loadIndex, static_cast<std::int64_t>(index));
    }
    return bytes;
}

// The distortion comes in as finished text, so that the locale tests can pass their own decimal
// separator.
std::string rateWarning(int fittedRate, const std::string& distortion, int blockSampleCount) {
    return "Warning: Adjusting sample rate to " + std::to_string(fittedRate) + " Hz (" +
           distortion + " % distortion).\r\n Use a multiple of " +
           std::to_string(blockSampleCount) + " Hz to avoid this.";
}

// A fitted stream rate is a multiple of 8192 and this is not, so a refusal that stored a rate
// anyway cannot go unnoticed.
constexpr std::int32_t untouchedStreamRate = 12345;

class TrackCompression : public RunStateWithDoubles {
protected:
    FakeCompressor& compressor() { return modules.compressor(); }

    // Opens stereo tracks "t0" (and "t1") at rate through the decoder double,
    // as the track stages leave them, with buffers of distinct samples.
    void prepareTracks(int rate, std::size_t byteLength0,
                       std::optional<std::size_t> byteLength1 = std::nullopt) {
        modules.decoder().scriptSource("t0", {.sampleRate = rate});
        modules.decoder().scriptSource("t1", {.sampleRate = rate});
        // An empty second path stands for a conversion with a single track.
        ASSERT_TRUE(OpenTrackSources("t0", byteLength1 ? "t1" : "", Run));
        // The format check and the loading stage do not run in these tests, so the fields and
        // buffers they would fill are set by hand.
        for (TTrack* track : {&Track0, &Track1}) {
            track->Channels = 2;
            track->SampleRate = rate;
            track->SampleFormat = audiere::SF_S16;
        }
        Buffer0 = countingSamples(byteLength0, 0);
        // The seed makes track 1 start at sample 20001 while track 0 starts at 1, so a mix-up of
        // the two buffers shows in the comparison.
        Buffer1 = byteLength1 ? countingSamples(*byteLength1, 20000) : TBuffer();
        // Drops the events of opening the sources, so that the expected lists start with the first
        // call of the compression stage.
        recorder.clear();
    }

    // The state every refusal must leave: no samples, no sources, and both rates as they were.
    // This also holds for a failure after the fit, such as a negative compressed size, so the new
    // rates may be stored only once both tracks are compressed.
    void expectRefusedWithNothingLeft(int rate) {
        EXPECT_THAT(Buffer0, IsEmpty());
        EXPECT_THAT(Buffer1, IsEmpty());
        EXPECT_FALSE(Track0.Source);
        EXPECT_FALSE(Track1.Source);
        EXPECT_EQ(Track0.SampleRate, rate);
        EXPECT_EQ(StreamRate, untouchedStreamRate);
    }

    // GoogleTest builds a new fixture for each test, so each one starts from the marker that
    // expectRefusedWithNothingLeft looks for.
    TrackCompression() { StreamRate = untouchedStreamRate; }

    // Keeps the point as decimal separator in the expected warnings, whatever the machine's
    // locale. Tests that need another locale lay their own ScopedEnvironment over this one.
    ScopedEnvironment numericLocale{"LC_ALL", "C"};
};

TEST_F(TrackCompression, CompressesBothTracksWithOneManagerKeepingTheirLastPartialBlock) {
    // The count covers both channels: 2000 samples of 2 bytes are 4000 bytes, or 1000 stereo
    // frames.
    compressor().setBlockSampleCount(2000); // B = 4000 bytes
    prepareTracks(44000, 3 * 4000 + 8, 4000);
    // Copies, because the stage replaces the samples in both buffers with compressed bytes.
    const TBuffer original0 = Buffer0;
    const TBuffer original1 = Buffer1;

    ASSERT_TRUE(CompressTracks(Run));

    // The list is strict: one manager serves both tracks, and a track's samples are unloaded
    // before the next track is loaded. The count given to the load is in samples, so the 12008
    // bytes of track 0 appear as 6004.
    EXPECT_THAT(recorder.events(),
                ElementsAre("GetIMAManager(2048, 0, 2, IMAManagerGUID)",
                            "IMAGetDecompSizeBySize(0, 2048)", logged("Track #0: Compressing"),
                            "IMALoadSamples(0, samples, 6004)", "IMAGetCompressedSize(0)",
                            "IMACompress(0)", "IMAUnloadSamples(0)",
                            logged("Track #1: Compressing"), "IMALoadSamples(0, samples, 2000)",
                            "IMAGetCompressedSize(0)", "IMACompress(0)", "IMAUnloadSamples(0)",
                            "ReleaseIMAManager(0)"));
    // The last 8 bytes, less than a block, are compressed too: the compressor
    // pads their block with silence.
    EXPECT_EQ(compressor().loadedSamples(0), samplesOf(original0));
    EXPECT_EQ(compressor().loadedSamples(1), samplesOf(original1));
    // 12008 bytes make three whole blocks and a started fourth, each compressed to 2048 bytes.
    EXPECT_EQ(Buffer0, fakeCompressedBytes(0, 4 * 2048));
    EXPECT_EQ(Buffer1, fakeCompressedBytes(1, 2048));
    EXPECT_EQ(Buffer0.capacity(), Buffer0.size()) << "the samples' memory was handed back";
    EXPECT_EQ(Track0.SampleRate, 44000);
    // 44000 samples a second in blocks of 2000 are 22 blocks a second, each counted with 8192 in
    // the stream rate.
    EXPECT_EQ(StreamRate, 22 * 8192);
    EXPECT_TRUE(Track0.Source) << "a successful stage releases nothing";
    EXPECT_TRUE(Track1.Source);
}

TEST_F(TrackCompression, PassesTheManagersHandleToEveryCall) {
    // A handle other than 0 shows up any call that does not pass on what GetIMAManager returned.
    compressor().setManagerResult(7);
    compressor().setBlockSampleCount(2000);
    prepareTracks(44100, 4000);
    ASSERT_TRUE(CompressTracks(Run));
    EXPECT_THAT(recorder.events(),
                ElementsAre("GetIMAManager(2048, 0, 2, IMAManagerGUID)",
                            "IMAGetDecompSizeBySize(7, 2048)",
                            ::testing::StartsWith("log: Warning"), logged("Track #0: Compressing"),
                            "IMALoadSamples(7, samples, 2000)", "IMAGetCompressedSize(7)",
                            "IMACompress(7)", "IMAUnloadSamples(7)", "ReleaseIMAManager(7)"));
}

// A track shorter than one block would compress to nothing: a file without
// a single block. Either track is refused, with its length, before the
// compressor is given any samples.
TEST_F(TrackCompression, ATrackShorterThanABlockIsRefused) {
    // A frame is 4 bytes and a block here 1000 frames, so 3996 bytes are 999 frames. The 3999
    // bytes of track 1 also count as 999, since the part of a frame is cut off.
    struct Row {
        const char* what;
        std::size_t byteLength0;
        std::optional<std::size_t> byteLength1;
        std::string errorLine;
    };
    const Row rows[] = {
        {"track 0 one frame short", 3996, std::nullopt,
         "Error: Track #0 is shorter than one compressed block (999 frames)."},
        {"an empty track 0", 0, std::nullopt,
         "Error: Track #0 is shorter than one compressed block (0 frames)."},
        {"track 1 short", 4000, 3999,
         "Error: Track #1 is shorter than one compressed block (999 frames)."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        compressor().setBlockSampleCount(2000);
        // Opens the sources afresh for each row, because the refusal in the row before has
        // released them. The rate of 44000 Hz is a multiple of 2000, so no rate warning joins the
        // error line.
        prepareTracks(44000, row.byteLength0, row.byteLength1);
        EXPECT_FALSE(CompressTracks(Run));
        EXPECT_THAT(recorder.logLines(), ElementsAre(row.errorLine));
        EXPECT_THAT(recorder.events(),
                    ::testing::Not(::testing::Contains(::testing::StartsWith("IMALoadSamples"))));
        expectRefusedWithNothingLeft(44000);
    }
}

// One rate that the fit accepts. The rows serve twice: through the whole stage in RateFit, and on
// the bare function in BlockGridFitAlone.
struct RateFitCase {
    const char* name;
    std::int32_t blockSampleCount;
    std::int32_t inputRate;
    std::int32_t fittedRate;
    const char* distortion; // null: on the grid, no warning
};

// GoogleTest finds this by argument-dependent lookup; without it a failing case would be printed
// as the raw bytes of the struct.
void PrintTo(const RateFitCase& row, std::ostream* out) {
    *out << row.name;
}

// The rate is divided by the block, rounded and multiplied back: 44100 / 2000 = 22.05 gives 22 and
// 44000 Hz, a change of -100 / 44100 = -0.23 %. Exact halves go to the even neighbour: 45000 /
// 2000 = 22.5 gives 22, and 47000 / 2000 = 23.5 gives 24. With 4082 samples, 44100 gives 10.80, so
// 11 blocks and 44902 Hz.
const RateFitCase rateFitCases[] = {
    {"RoundsDown", 2000, 44100, 44000, "-0.23"},
    {"ExactHalfRoundsToEvenBelow", 2000, 45000, 44000, "-2.22"},
    {"ExactHalfRoundsToEvenAbove", 2000, 47000, 48000, "2.13"},
    {"OnTheGridStays", 2000, 44000, 44000, nullptr},
    {"LowestRateThatFits", 2000, 1001, 2000, "99.80"},
    {"StereoBlocksOfTheRealModule", 4082, 44100, 44902, "1.82"},
    {"OddBlockJustAboveHalf", 2001, 1001, 2001, "99.90"},
};

class RateFit : public TrackCompression, public ::testing::WithParamInterface<RateFitCase> {};

TEST_P(RateFit, MovesTheRateToTheNearestMultipleOfTheBlock) {
    const RateFitCase& fit = GetParam();
    compressor().setBlockSampleCount(fit.blockSampleCount);
    // Two bytes a sample make exactly one block, the shortest track the stage accepts.
    prepareTracks(fit.inputRate, 2 * static_cast<std::size_t>(fit.blockSampleCount));
    ASSERT_TRUE(CompressTracks(Run));

    std::vector<std::string> expectedLines;
    // A rate already on the grid must bring no warning at all, not one of 0.00 %.
    if (fit.distortion != nullptr) {
        expectedLines.push_back(rateWarning(fit.fittedRate, fit.distortion, fit.blockSampleCount));
    }
    expectedLines.push_back("Track #0: Compressing");
    EXPECT_THAT(recorder.logLines(), ElementsAreArray(expectedLines));
    EXPECT_EQ(Track0.SampleRate, fit.fittedRate);
    EXPECT_EQ(StreamRate, fit.fittedRate / fit.blockSampleCount * 8192);
}

// The row's name becomes part of the test's name, so it must be unique within the table and hold
// only letters and digits.
INSTANTIATE_TEST_SUITE_P(Cases, RateFit, ::testing::ValuesIn(rateFitCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A locale whose decimal separator is a comma and that groups thousands.
struct CommaNumpunct : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // The character with the value 3, not the digit: groups of three. With it a plain stream would
    // write 1234.5 as "1.234,50", which the test below rules out.
    std::string do_grouping() const override { return "\3"; }
};

TEST(DistortionFormat, UsesTheLocalesDecimalSeparatorAndTwoDecimals) {
    // The locale takes ownership of the facet and deletes it with its last copy, so the bare new
    // needs no delete.
    const std::locale comma(std::locale::classic(), new CommaNumpunct);
    EXPECT_EQ(FormatDistortion(-0.226757, comma), "-0,23");
    EXPECT_EQ(FormatDistortion(-0.226757, std::locale::classic()), "-0.23");
    EXPECT_EQ(FormatDistortion(2.0, comma), "2,00");
    EXPECT_EQ(FormatDistortion(1234.5, comma), "1234,50") << "never grouped";
    EXPECT_EQ(FormatDistortion(-100.0, std::locale::classic()), "-100.00");
}

// Builds a tiny locale with a comma separator into folder, for LOCPATH; false
// when this machine cannot build locales.
bool buildCommaLocale(const std::string& folder) {
    // The file names are appended directly, so folder must end with a separator.
    const std::string source = folder + "comma.def";
    writeFileBytes(source, [] {
        const std::string text = "LC_CTYPE\ncopy \"POSIX\"\nEND LC_CTYPE\n"
                                 "LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \".\"\n"
                                 "grouping 3;3\nEND LC_NUMERIC\n";
        return std::vector<std::uint8_t>(text.begin(), text.end());
    }());
    // The option -c makes localedef write its output despite warnings. The last part of the output
    // path is the name under which LC_ALL finds the locale once LOCPATH points to folder.
    const std::string command = "localedef -c -i '" + source + "' -f ANSI_X3.4-1968 '" + folder +
                                "xx_COMMA' >/dev/null 2>&1";
    std::system(command.c_str()); // warns about the categories left out; the result is checked
    // std::locale("") throws a runtime_error when the environment names a locale that cannot be
    // loaded, so a failed build ends in the handler. Both variables are restored on either way
    // out.
    try {
        ScopedEnvironment path("LOCPATH", folder);
        ScopedEnvironment all("LC_ALL", "xx_COMMA");
        return std::use_facet<std::numpunct<char>>(std::locale("")).decimal_point() == ',';
    } catch (const std::runtime_error&) {
        return false;
    }
}

TEST_F(TrackCompression, WarnsWithTheUsersDecimalSeparator) {
    // Declared before the variables that point into it, so the folder goes only after they have
    // been restored.
    TempFolder localeFolder;
    if (!buildCommaLocale(localeFolder.path())) {
        GTEST_SKIP() << "no locale with a comma separator can be built here";
    }
    ScopedEnvironment path("LOCPATH", localeFolder.path());
    ScopedEnvironment all("LC_ALL", "xx_COMMA");
    // The stage has to read the user's locale without installing it globally, which would change
    // number formatting in the rest of the program.
    const std::string globalLocaleBefore = std::locale().name();

    compressor().setBlockSampleCount(2000);
    prepareTracks(44100, 4000);
    ASSERT_TRUE(CompressTracks(Run));

    // The warning is logged before the first "Compressing" line, hence front().
    EXPECT_EQ(recorder.logLines().front(), rateWarning(44000, "-0,23", 2000));
    EXPECT_EQ(std::locale().name(), globalLocaleBefore) << "the global locale is left alone";
}

TEST_F(TrackCompression, AnInvalidLocaleInTheEnvironmentFallsBackToThePoint) {
    // No locale has this name, so loading the user's locale fails; the stage must still compress
    // the track and only lose the local separator.
    ScopedEnvironment all("LC_ALL", "xx_NOWHERE.UTF-8");
    compressor().setBlockSampleCount(2000);
    prepareTracks(44100, 4000);
    ASSERT_TRUE(CompressTracks(Run));
    EXPECT_EQ(recorder.logLines().front(), rateWarning(44000, "-0.23", 2000));
}

struct ManagerFailureCase {
    const char* name;
    std::int32_t result;
    const char* reason;
};

void PrintTo(const ManagerFailureCase& row, std::ostream* out) {
    *out << row.name;
}

// The casts are needed because 0x80010001 does not fit a signed 32-bit integer; as one it is
// negative, like the -1 of the last row. A negative result means there is no handle.
const ManagerFailureCase managerFailureCases[] = {
    {"InvalidHandle", static_cast<std::int32_t>(0x80010001), "Handler_InvalidHandle"},
    {"OutOfMemory", static_cast<std::int32_t>(0x80010002), "Handler_OutOfMemory"},
    {"UnknownCode", -1, "unknown error code"},
};

class ManagerFailure : public TrackCompression,
                       public ::testing::WithParamInterface<ManagerFailureCase> {};

TEST_P(ManagerFailure, IsLoggedWithItsReasonAndReleasesEverything) {
    compressor().setManagerResult(GetParam().result);
    prepareTracks(44100, 8164, 8164);
    EXPECT_FALSE(CompressTracks(Run));
    // No ReleaseIMAManager here, since no manager was obtained. The sources are released in
    // reverse order, track 1 first.
    EXPECT_THAT(recorder.events(),
                ElementsAre("GetIMAManager(2048, 0, 2, IMAManagerGUID)",
                            logged(std::string("Error: Loading IMA compressor failed. Reason: ") +
                                   GetParam().reason + "."),
                            "unref(t1)", "unref(t0)"));
    expectRefusedWithNothingLeft(44100);
}

INSTANTIATE_TEST_SUITE_P(Cases, ManagerFailure, ::testing::ValuesIn(managerFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TrackCompression, ABlockOfNoSamplesIsNonsense) {
    // The rate is divided by this count, so zero must be caught before the fit, and a negative
    // count makes no sense as a divisor either.
    for (std::int32_t blockSampleCount : {0, -1}) {
        SCOPED_TRACE(blockSampleCount);
        compressor().setBlockSampleCount(blockSampleCount);
        prepareTracks(44100, 8164, 8164);
        EXPECT_FALSE(CompressTracks(Run));
        // This time a manager exists, and it is released before the sources.
        EXPECT_THAT(recorder.events(),
                    ElementsAre("GetIMAManager(2048, 0, 2, IMAManagerGUID)",
                                "IMAGetDecompSizeBySize(0, 2048)",
                                logged("Error: The IMA compressor answered nonsense (a block of " +
                                       std::to_string(blockSampleCount) + " samples)."),
                                "ReleaseIMAManager(0)", "unref(t1)", "unref(t0)"));
        expectRefusedWithNothingLeft(44100);
    }
}

// The parameter is the number of the track whose size is negative. With 1, track 0 is already
// compressed when the stage fails, and its result must be dropped as well.
class NegativeCompressedSize : public TrackCompression,
                               public ::testing::WithParamInterface<int> {};

TEST_P(NegativeCompressedSize, IsNonsenseAndEndsTheStage) {
    const int failingTrack = GetParam(); // track i is the i-th load
    compressor().scriptCompressedSize(failingTrack, -5);
    prepareTracks(44100, 8164, 8164);
    EXPECT_FALSE(CompressTracks(Run));
    const std::vector<std::string>& events = recorder.events();
    // Guards the iterator arithmetic below, which would step before the first event if fewer than
    // six were recorded.
    ASSERT_GE(events.size(), 6u);
    // Only the end is compared, because the events before it depend on which track fails. The
    // samples loaded for the failing track must still be unloaded before the manager goes.
    EXPECT_THAT(std::vector<std::string>(events.end() - 6, events.end()),
                ElementsAre("IMAGetCompressedSize(0)",
                            logged("Error: The IMA compressor answered nonsense (a compressed "
                                   "size of -5 bytes for track #" +
                                   std::to_string(failingTrack) + ")."),
                            "IMAUnloadSamples(0)", "ReleaseIMAManager(0)", "unref(t1)",
                            "unref(t0)"));
    expectRefusedWithNothingLeft(44100);
}

INSTANTIATE_TEST_SUITE_P(Track, NegativeCompressedSize, ::testing::Values(0, 1));

// One rate that the fit refuses: fit is what the bare function returns, error is the line the
// whole stage logs for it.
struct RateRefusalCase {
    const char* name;
    std::int32_t blockSampleCount;
    std::int32_t inputRate;
    BlockGridFit fit;
    const char* error;
};

void PrintTo(const RateRefusalCase& row, std::ostream* out) {
    *out << row.name;
}

// A rate must round to at least one block a second. 1000 / 2000 is an exact half and goes to the
// even 0, so 1001 Hz is the lowest; for 4082 samples the half is 2041 and the lowest 2042. In the
// last row 1000000 blocks a second times 8192 is 8192000000, more than 32 bits can hold.
const RateRefusalCase rateRefusalCases[] = {
    {"HalfABlockRoundsToNothing", 2000, 1000, BlockGridFit::BelowLowestRate,
     "Error: Cannot compress a track at 1000 Hz: the lowest sample rate the IMA compressor can "
     "take is 1001 Hz."},
    {"JustBelowHalfAnOddBlock", 2001, 1000, BlockGridFit::BelowLowestRate,
     "Error: Cannot compress a track at 1000 Hz: the lowest sample rate the IMA compressor can "
     "take is 1001 Hz."},
    {"ZeroRate", 4082, 0, BlockGridFit::BelowLowestRate,
     "Error: Cannot compress a track at 0 Hz: the lowest sample rate the IMA compressor can take "
     "is 2042 Hz."},
    {"StreamRateBeyondTheHeader", 2000, 2000000000, BlockGridFit::BeyondHeader,
     "Error: Cannot compress a track at 2000000000 Hz: its stream rate would not fit in the XA "
     "header."},
};

class RateRefusal : public TrackCompression,
                    public ::testing::WithParamInterface<RateRefusalCase> {};

TEST_P(RateRefusal, ReleasesEverythingInsteadOfWritingANonsenseRate) {
    const RateRefusalCase& refusal = GetParam();
    compressor().setBlockSampleCount(refusal.blockSampleCount);
    prepareTracks(refusal.inputRate, 8164, 8164);
    EXPECT_FALSE(CompressTracks(Run));
    // The refusal comes before any "Compressing" line and without a rate warning, so no samples
    // reach the compressor.
    EXPECT_THAT(recorder.events(),
                ElementsAre("GetIMAManager(2048, 0, 2, IMAManagerGUID)",
                            "IMAGetDecompSizeBySize(0, 2048)", logged(refusal.error),
                            "ReleaseIMAManager(0)", "unref(t1)", "unref(t0)"));
    expectRefusedWithNothingLeft(refusal.inputRate);
}

INSTANTIATE_TEST_SUITE_P(Cases, RateRefusal, ::testing::ValuesIn(rateRefusalCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The fit alone, on the rows above, in every rounding mode: an exact half
// must go to the even neighbour whatever the mode in effect.
TEST(BlockGridFitAlone, GivesEveryRowsRateOrRefusalInEveryRoundingMode) {
    // The rounding mode belongs to the thread and outlives the test, so it is put back at the end;
    // otherwise later tests would calculate and format in the last mode set.
    const int previousMode = std::fegetround();
    for (const int mode : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(std::fesetround(mode), 0);
        for (const RateFitCase& row : rateFitCases) {
            SCOPED_TRACE(row.name);
            const BlockGridRate fit = FitRateToBlockGrid(row.inputRate, row.blockSampleCount);
            EXPECT_EQ(fit.Fit, BlockGridFit::Fitted);
            EXPECT_EQ(fit.SampleRate, row.fittedRate);
            EXPECT_EQ(fit.StreamRate, row.fittedRate / row.blockSampleCount * 8192);
        }
        for (const RateRefusalCase& row : rateRefusalCases) {
            SCOPED_TRACE(row.name);
            // Only the verdict is compared; the rates that come with a refusal are left open.
            EXPECT_EQ(FitRateToBlockGrid(row.inputRate, row.blockSampleCount).Fit, row.fit);
        }
    }
    std::fesetround(previousMode);
}

} // namespace
