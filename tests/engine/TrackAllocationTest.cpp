// Track buffers that cannot be allocated. This program replaces the global
// operator new so that a test can cap single allocations: a track of a few
// hundred megabytes then fails as it would on a machine short of memory,
// without touching that memory here.
#include "engine/Audiere.h"
#include "engine/IMAHeader.h"
#include "engine/Resampling.h"
#include "engine/TrackCompression.h"
#include "engine/TrackSources.h"

#include "tests/support/RunStateWithDoubles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>

namespace {
// Starts at the largest size_t, so nothing is refused until a test lowers it. It is
// constant-initialized, so allocations made while other globals are being constructed already see
// a valid limit, and atomic because operator new may be called from any thread.
std::atomic<std::size_t> allocationLimit{std::numeric_limits<std::size_t>::max()};
}

void* operator new(std::size_t byteLength) {
    // Each request is judged on its own, not as a running total: many small blocks may together
    // pass the limit, and a request exactly equal to it still goes through.
    if (byteLength > allocationLimit.load()) {
        throw std::bad_alloc();
    }
    // malloc(0) may return null, but operator new must return a non-null pointer, so an empty
    // request takes one byte.
    if (void* memory = std::malloc(byteLength == 0 ? 1 : byteLength)) {
        return memory;
    }
    throw std::bad_alloc();
}
// The pairing is right (the replaced new allocates with malloc); the compiler
// cannot see that across the replacement.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
#pragma GCC diagnostic pop

using namespace veltrane;
using namespace veltrane::test;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// 67108864 bytes: room for small buffers, strings and recorded events, but far below the 300000000
// bytes and more that the capped tests ask for.
constexpr std::size_t cappedAllocation = 64 * 1024 * 1024;

class TrackAllocation : public RunStateWithDoubles {
protected:
    // Runs after a failed ASSERT too. The cap is lifted first so that the base class's teardown
    // and the tests that follow allocate freely.
    void TearDown() override {
        allocationLimit = std::numeric_limits<std::size_t>::max();
        RunStateWithDoubles::TearDown();
    }

    // Call this before lowering the limit. Clearing the recorder drops the events of opening and
    // checking, so a test compares only what comes later.
    void openAndCheck(int frameCount0, int frameCount1) {
        modules.decoder().scriptSource("t0", {.frameCount = frameCount0});
        modules.decoder().scriptSource("t1", {.frameCount = frameCount1});
        ASSERT_TRUE(OpenTrackSources("t0", "t1", Run));
        ASSERT_TRUE(CheckTrackFormats(Run));
        recorder.clear();
    }
};

TEST_F(TrackAllocation, ATrack0TooBigForMemoryIsRefusedBeforeDecoding) {
    // At 4 bytes a frame, 100000000 frames need 400000000 bytes, the figure expected in the log.
    openAndCheck(100000000, 10);
    allocationLimit = cappedAllocation;
    EXPECT_FALSE(LoadTrackSamples(Run));
    EXPECT_THAT(recorder.events(),
                ElementsAre("log: Error: Not enough memory to load track #0 (400000000 bytes).",
                            "unref(t1)", "unref(t0)"));
    EXPECT_THAT(Buffer0, IsEmpty());
    EXPECT_THAT(Buffer1, IsEmpty());
    EXPECT_FALSE(Track0.Source);
    EXPECT_FALSE(Track1.Source);
}

TEST_F(TrackAllocation, ATrack1TooBigForMemoryAlsoGivesBackTrack0sBuffer) {
    // 536870911 * 4 = 2147483644, the largest multiple of 4 that fits a signed 32-bit integer.
    // Track 0 needs only 40 bytes, so it is track 1 that hits the cap.
    openAndCheck(10, 536870911);
    allocationLimit = cappedAllocation;
    EXPECT_FALSE(LoadTrackSamples(Run));
    EXPECT_THAT(recorder.events(),
                ElementsAre("log: Error: Not enough memory to load track #1 (2147483644 bytes).",
                            "unref(t1)", "unref(t0)"));
    EXPECT_THAT(Buffer0, IsEmpty());
    // An empty vector can still hold its memory, so size alone would not prove the release.
    EXPECT_EQ(Buffer0.capacity(), 0u) << "the memory itself is handed back";
    EXPECT_FALSE(Track0.Source);
}

TEST_F(TrackAllocation, ACompressedBufferTooBigForMemoryEndsTheStage) {
    openAndCheck(4082, 4082);
    ASSERT_TRUE(LoadTrackSamples(Run));
    modules.compressor().scriptCompressedSize(0, 300000000);
    recorder.clear();
    // Set only after loading, so that the compressed buffer is what fails.
    allocationLimit = cappedAllocation;

    EXPECT_FALSE(CompressTracks(Run));

    const std::vector<std::string>& events = recorder.events();
    // Guards end() - 5 below, which would be undefined on a shorter list.
    ASSERT_GE(events.size(), 5u);
    EXPECT_THAT(std::vector<std::string>(events.end() - 5, events.end()),
                ElementsAre("log: Error: Not enough memory to compress track #0 (300000000 bytes).",
                            "IMAUnloadSamples(0)", "ReleaseIMAManager(0)", "unref(t1)",
                            "unref(t0)"));
    EXPECT_THAT(Buffer0, IsEmpty());
    EXPECT_THAT(Buffer1, IsEmpty());
    EXPECT_EQ(StreamRate, 0);
}

// 12 million frames at 44100 Hz; the compressor double's grid puts them at
// 44902 Hz, 48.9 MB where they were 48 MB.
constexpr int longTrackFrameCount = 12000000;
// 12000000 frames take 48000000 bytes, and about 48870000 once resampled. A cap between them
// allows a block of the first length but refuses one of the second.
constexpr std::size_t betweenTheTwoLengths = 48500000;

TEST_F(TrackAllocation, ALoadedTrackHasRoomToBeResampledWithoutMoving) {
    openAndCheck(longTrackFrameCount, 4082);
    ConversionOptions resampling;
    resampling.ResampleToFittedRate = true;
    ASSERT_TRUE(LoadTrackSamples(Run, resampling));
    const std::uint8_t* const where = Buffer0.data();
    recorder.clear();
    // Any reallocation to the longer length would now throw, so success depends on the room
    // reserved during loading.
    allocationLimit = betweenTheTwoLengths;

    EXPECT_TRUE(ResampleTracksToFittedRate(Run, 4082, 44902));
    EXPECT_EQ(Buffer0.size(),
              static_cast<std::size_t>(ResampledFrameCount(longTrackFrameCount, 44100, 44902)) * 4);
    EXPECT_EQ(Buffer0.data(), where);
}

TEST_F(TrackAllocation, ATrackThatCannotGrowForResamplingEndsTheStage) {
    openAndCheck(longTrackFrameCount, 4082);
    ASSERT_TRUE(LoadTrackSamples(Run)); // no room reserved
    recorder.clear();
    // Growing the buffer now needs a new block above the cap.
    allocationLimit = betweenTheTwoLengths;

    ConversionOptions resampling;
    resampling.ResampleToFittedRate = true;
    EXPECT_FALSE(CompressTracks(Run, resampling));
    const std::vector<std::string>& events = recorder.events();
    ASSERT_GE(events.size(), 4u);
    EXPECT_THAT(std::vector<std::string>(events.end() - 4, events.end()),
                ElementsAre("log: Error: Not enough memory to resample track #0.",
                            "ReleaseIMAManager(0)", "unref(t1)", "unref(t0)"));
    EXPECT_THAT(Buffer0, IsEmpty());
    EXPECT_EQ(StreamRate, 0);
}

} // namespace
