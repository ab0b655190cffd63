// The textbook encodings from every start, with their merging of encodings
// that meet and their dropping of those past the bound, against the plain
// count: the textbook encoder run from each of the 89 starting indices on its
// own. Both channels' encodings run side by side, on every build of the
// vector kernels that the processor runs.
#include "modules/imamgr/codec/GreedyFromEveryStart.h"
#include "modules/imamgr/codec/GreedyBlockEncoder.h"
#include "modules/imamgr/codec/ImaTables.h"
#include "modules/imamgr/codec/Kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

using namespace veltrane::ima;

namespace {

constexpr int kFrameCount = 2041;

// The error of the textbook encoding from startIndex over targets[1...].
std::int64_t plainError(const std::vector<std::int32_t>& targets, int startIndex) {
    ChannelState state{targets[0], startIndex};
    std::int64_t sum = 0;
    for (std::size_t frame = 1; frame < targets.size(); ++frame) {
        const std::uint8_t code = greedyCode(targets[frame], state.predictor, state.stepIndex);
        const std::int64_t error = targets[frame] - expandCode(state, code);
        sum += error * error;
    }
    return sum;
}

GreedyFromEveryStart::Best plainBest(const std::vector<std::int32_t>& targets, std::int64_t bound) {
    GreedyFromEveryStart::Best best;
    for (int index = 0; index < kStepIndexCount; ++index) {
        const std::int64_t error = plainError(targets, index);
        if (error < bound && (best.startIndex < 0 || error < best.squaredError))
            best = GreedyFromEveryStart::Best{index, error};
    }
    return best;
}

std::vector<std::int32_t> signal(int kind) {
    std::vector<std::int32_t> samples(kFrameCount);
    std::uint32_t noise = 12345;
    for (int frame = 0; frame < kFrameCount; ++frame) {
        noise = noise * 1664525u + 1013904223u;
        const double t = frame / 44100.0;
        const double random = static_cast<double>(noise >> 16) / 65536.0 - 0.5;
        double value = 0.0;
        switch (kind) {
        case 0: // loud, noisy music
            value = 20000.0 * std::sin(2 * std::numbers::pi * 220.0 * t) + 12000.0 * random;
            break;
        case 1: // quiet, where many encodings meet
            value = 40.0 * std::sin(2 * std::numbers::pi * 330.0 * t) + 8.0 * random;
            break;
        default: // clipped square with steps
            value = ((frame / 97) % 2 ? 32767.0 : -32768.0) * (frame < 1000 ? 1.0 : 0.3);
            break;
        }
        samples[frame] = static_cast<std::int32_t>(std::clamp(std::lround(value), -32768l, 32767l));
    }
    return samples;
}

TEST(GreedyFromEveryStart, FindsTheBestOfTheTextbookEncodingsFromEveryStartOnEveryKernelBuild) {
    for (KernelSet kernels : {KernelSet::Generic, KernelSet::Avx2, KernelSet::Avx512}) {
        if (!processorRuns(kernels))
            continue;
        for (int kind = 0; kind < 3; ++kind) {
            const auto first = signal(kind);
            const auto second = signal((kind + 1) % 3);
            constexpr std::int64_t kNoBound = std::numeric_limits<std::int64_t>::max();
            const GreedyFromEveryStart::Best expected = plainBest(first, kNoBound);
            const GreedyFromEveryStart::Best secondExpected = plainBest(second, kNoBound);
            // With a bound no encoding reaches, and with one just above the
            // best, which drops all the others on the way.
            for (const std::int64_t bound : {kNoBound, expected.squaredError + 1}) {
                GreedyFromEveryStart firstStarts(kernels);
                GreedyFromEveryStart secondStarts(kernels);
                firstStarts.start(first[0]);
                secondStarts.start(second[0]);
                GreedyFromEveryStart::advanceSideBySide(firstStarts, first, bound, secondStarts,
                                                        second, kNoBound, 1, kFrameCount);
                const auto found = firstStarts.best();
                EXPECT_EQ(found.startIndex, expected.startIndex)
                    << "kernels " << static_cast<int>(kernels) << ", signal " << kind;
                EXPECT_EQ(found.squaredError, expected.squaredError)
                    << "kernels " << static_cast<int>(kernels) << ", signal " << kind;
                EXPECT_EQ(secondStarts.best().startIndex, secondExpected.startIndex);
                EXPECT_EQ(secondStarts.best().squaredError, secondExpected.squaredError);
            }
        }
    }
}

} // namespace
