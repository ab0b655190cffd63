#include "SearchBlockEncoder.h"

#include "BlockFormat.h"
#include "GreedyBlockEncoder.h"
#include "ImaTables.h"

#include <algorithm>
#include <array>
#include <limits>

namespace veltrane::ima {
namespace {

using MagnitudeRow = std::array<std::int32_t, 8>;

constexpr std::array<MagnitudeRow, kStepIndexCount> makeMagnitudeTable() {
    std::array<MagnitudeRow, kStepIndexCount> table{};
    for (int index = 0; index < kStepIndexCount; ++index)
        for (unsigned magnitude = 0; magnitude < 8; ++magnitude)
            table[index][magnitude] = expandMagnitude(kStepTable[index], magnitude);
    return table;
}

// The decoder's change for every step index and magnitude, so that the inner
// loop does one load instead of three tests.
constexpr std::array<MagnitudeRow, kStepIndexCount> kMagnitudeTable = makeMagnitudeTable();

// A state's identity: two states with equal predictor and step index have the
// same future, so only the one with less error so far is worth keeping.
constexpr std::int32_t stateKey(std::int32_t predictor, std::int32_t stepIndex) {
    return (predictor << 7) | stepIndex;
}

} // namespace

SearchBlockEncoder::SearchBlockEncoder(const BlockLayout& layout, const SearchSettings& settings)
    : layout_(layout), settings_(settings) {
    settings_.survivorCount = std::clamp(settings_.survivorCount, 1, kMaxSurvivorCount);
    settings_.magnitudeSpread = std::clamp(settings_.magnitudeSpread, 0, 7);
    settings_.startIndexCount = std::clamp(settings_.startIndexCount, 1, settings_.survivorCount);
    settings_.startProbeFrameCount =
        std::clamp(settings_.startProbeFrameCount, 2, layout_.framesPerBlock());
    const auto frames = static_cast<std::size_t>(layout_.framesPerBlock());
    const auto survivors = static_cast<std::size_t>(settings_.survivorCount);
    targets_.resize(frames);
    codes_.resize(frames - 1);
    choices_.resize((frames - 1) * survivors);
    survivors_.resize(survivors);
    nextSurvivors_.resize(survivors);
    nextKeys_.resize(survivors);
    startIndices_.resize(survivors);
    gathered_.reserve(kStepIndexCount * 8);
    settings_.perIndex = std::clamp(settings_.perIndex, 1, 8);
}

void SearchBlockEncoder::encodeBlock(const std::int16_t* samples, int frameCount,
                                     std::uint8_t* block) {
    const int channelCount = layout_.channelCount();
    const int framesPerBlock = layout_.framesPerBlock();
    frameCount = std::clamp(frameCount, 0, framesPerBlock);
    for (int channel = 0; channel < channelCount; ++channel) {
        for (int frame = 0; frame < frameCount; ++frame)
            targets_[frame] = samples[frame * channelCount + channel];
        std::fill(targets_.begin() + frameCount, targets_.end(), 0);
        const int startIndex = searchChannel();
        writeChannelHeader(layout_, block, channel, static_cast<std::int16_t>(targets_[0]),
                           startIndex);
        packChannelCodes(layout_, block, channel, codes_.data());
    }
    clearUnusedBytes(layout_, block);
}

int SearchBlockEncoder::startSurvivors() {
    // The step adapts within a few dozen samples whatever it starts at, so
    // the start only decides how well the block's beginning is served: a
    // textbook encoding of that beginning from every index ranks them well
    // enough, for a small fraction of the search's own work.
    const int probeFrameCount = settings_.startProbeFrameCount;
    std::array<std::int64_t, kStepIndexCount> probeErrors{};
    for (int index = 0; index < kStepIndexCount; ++index) {
        ChannelState state{targets_[0], index};
        std::int64_t squaredError = 0;
        for (int frame = 1; frame < probeFrameCount; ++frame) {
            const std::int32_t target = targets_[frame];
            const std::int32_t error =
                target - expandCode(state, greedyCode(target, state.predictor, state.stepIndex));
            squaredError += static_cast<std::int64_t>(error) * error;
        }
        probeErrors[index] = squaredError;
    }
    std::array<std::int32_t, kStepIndexCount> order{};
    for (int index = 0; index < kStepIndexCount; ++index)
        order[index] = index;
    const int startCount = settings_.startIndexCount;
    std::partial_sort(order.begin(), order.begin() + startCount, order.end(),
                      [&](std::int32_t a, std::int32_t b) {
                          return probeErrors[a] != probeErrors[b] ? probeErrors[a] < probeErrors[b]
                                                                  : a < b;
                      });
    for (int slot = 0; slot < startCount; ++slot) {
        startIndices_[slot] = order[slot];
        survivors_[slot] = Survivor{0, targets_[0], order[slot]};
    }
    return startCount;
}

int SearchBlockEncoder::searchChannel() {
    const int codeCount = layout_.framesPerBlock() - 1;
    const int survivorLimit = settings_.survivorCount;
    const int perIndex = settings_.perIndex;
    const std::int64_t marginSixteenths = settings_.marginSixteenths;
    int survivorCount = startSurvivors();
    constexpr std::int64_t kNoBound = std::numeric_limits<std::int64_t>::max() / 2;

    constexpr int kMaxPerIndex = 8;
    std::array<std::array<Arrival, kMaxPerIndex>, kStepIndexCount> buckets;
    std::array<std::uint8_t, kStepIndexCount> bucketSizes{};
    std::array<std::int32_t, kStepIndexCount> reached{};
    std::vector<Arrival>& gathered = gathered_;
    long long keptTotal = 0;

    for (int codeNumber = 0; codeNumber < codeCount; ++codeNumber) {
        const std::int32_t target = targets_[codeNumber + 1];
        Choice* choiceRow = choices_.data() + static_cast<std::size_t>(codeNumber) * survivorLimit;
        int reachedCount = 0;
        const std::int64_t bestStep = kStepTable[survivors_[0].stepIndex];
        const std::int64_t margin = marginSixteenths >= 0 ? (bestStep * bestStep * marginSixteenths) >> 4 : kNoBound;
        std::int64_t bound = kNoBound;

        for (int parent = 0; parent < survivorCount; ++parent) {
            const Survivor& from = survivors_[parent];
            if (from.squaredError >= bound)
                break;
            const MagnitudeRow& magnitudes = kMagnitudeTable[from.stepIndex];
            const std::int32_t difference = target - from.predictor;
            const unsigned sign = difference < 0 ? 8u : 0u;
            const std::int32_t distance = difference < 0 ? -difference : difference;
            const int nearest =
                std::min<std::int32_t>(7, (distance << 2) / kStepTable[from.stepIndex]);

            auto tryCode = [&](unsigned code) {
                const std::int32_t change = magnitudes[code & 7u];
                const std::int32_t predictor =
                    clampSample((code & 8u) ? from.predictor - change : from.predictor + change);
                const std::int32_t error = target - predictor;
                const std::int64_t squaredError =
                    from.squaredError + static_cast<std::int64_t>(error) * error;
                if (squaredError >= bound)
                    return;
                if (squaredError + margin < bound)
                    bound = squaredError + margin;
                const std::int32_t stepIndex = clampStepIndex(from.stepIndex + kIndexTable[code]);
                auto& bucket = buckets[stepIndex];
                int size = bucketSizes[stepIndex];
                int worst = 0;
                for (int i = 0; i < size; ++i) {
                    if (bucket[i].predictor == predictor) {
                        if (squaredError < bucket[i].squaredError) {
                            bucket[i].squaredError = squaredError;
                            bucket[i].choice = Choice{static_cast<std::uint8_t>(parent), static_cast<std::uint8_t>(code)};
                        }
                        return;
                    }
                    if (bucket[i].squaredError > bucket[worst].squaredError)
                        worst = i;
                }
                if (size < perIndex) {
                    if (size == 0)
                        reached[reachedCount++] = stepIndex;
                    worst = size;
                    bucketSizes[stepIndex] = static_cast<std::uint8_t>(size + 1);
                } else if (squaredError >= bucket[worst].squaredError) {
                    return;
                }
                bucket[worst] = Arrival{squaredError, predictor, stepIndex,
                    Choice{static_cast<std::uint8_t>(parent), static_cast<std::uint8_t>(code)}};
            };

            if (settings_.structured) {
                const int low = std::min(nearest, 3);
                tryCode(sign | low);
                if (settings_.lowExtra && low > 0)
                    tryCode(sign | (low - 1));
                if (settings_.lowExtra && low < 3 && nearest < 3)
                    tryCode(sign | (low + 1));
                const int top = std::min(7, std::max(nearest, 3) + settings_.magnitudeSpread);
                for (int magnitude = 4; magnitude <= top; ++magnitude)
                    tryCode(sign | magnitude);
            } else {
                const int lowest = std::max(0, nearest - settings_.magnitudeSpread);
                const int highest = std::min(7, nearest + settings_.magnitudeSpread);
                for (int magnitude = lowest; magnitude <= highest; ++magnitude)
                    tryCode(sign | static_cast<unsigned>(magnitude));
            }
            if (nearest <= settings_.oppositeBelow)
                for (int magnitude = 0; magnitude <= settings_.oppositeMagnitudes; ++magnitude)
                    tryCode((sign ^ 8u) | magnitude);
        }
        gathered.clear();
        auto byError = [](const Arrival& a, const Arrival& b) { return a.squaredError < b.squaredError; };
        int kept;
        if (settings_.extraCount >= 0) {
            // first: the best arrival of each step index; then the others
            extras_.clear();
            for (int i = 0; i < reachedCount; ++i) {
                const int stepIndex = reached[i];
                auto& bucket = buckets[stepIndex];
                int best = 0;
                for (int j = 1; j < bucketSizes[stepIndex]; ++j)
                    if (bucket[j].squaredError < bucket[best].squaredError)
                        best = j;
                if (bucket[best].squaredError < bound)
                    gathered.push_back(bucket[best]);
                for (int j = 0; j < bucketSizes[stepIndex]; ++j)
                    if (j != best && bucket[j].squaredError < bound)
                        extras_.push_back(bucket[j]);
                bucketSizes[stepIndex] = 0;
            }
            const int indexLimit = survivorLimit - settings_.extraCount;
            if (static_cast<int>(gathered.size()) > indexLimit) {
                std::nth_element(gathered.begin(), gathered.begin() + indexLimit, gathered.end(), byError);
                gathered.resize(indexLimit);
            }
            if (static_cast<int>(extras_.size()) > settings_.extraCount) {
                std::nth_element(extras_.begin(), extras_.begin() + settings_.extraCount, extras_.end(), byError);
                extras_.resize(settings_.extraCount);
            }
            gathered.insert(gathered.end(), extras_.begin(), extras_.end());
            kept = static_cast<int>(gathered.size());
        } else {
        for (int i = 0; i < reachedCount; ++i) {
            const int stepIndex = reached[i];
            for (int j = 0; j < bucketSizes[stepIndex]; ++j)
                if (buckets[stepIndex][j].squaredError < bound)
                    gathered.push_back(buckets[stepIndex][j]);
            bucketSizes[stepIndex] = 0;
        }
        kept = static_cast<int>(gathered.size());
        if (kept > survivorLimit) {
            std::nth_element(gathered.begin(), gathered.begin() + survivorLimit, gathered.end(), byError);
            kept = survivorLimit;
        }
        }
        std::sort(gathered.begin(), gathered.begin() + kept, byError);
        for (int slot = 0; slot < kept; ++slot) {
            const Arrival& arrival = gathered[slot];
            nextSurvivors_[slot] = Survivor{arrival.squaredError, arrival.predictor, arrival.stepIndex};
            choiceRow[slot] = arrival.choice;
        }
        keptTotal += kept;
        std::swap(survivors_, nextSurvivors_);
        survivorCount = kept;
    }
    keptSum_ += keptTotal;
    keptSamples_ += codeCount;

    int best = 0;
    for (int slot = 1; slot < survivorCount; ++slot)
        if (survivors_[slot].squaredError < survivors_[best].squaredError)
            best = slot;
    for (int codeNumber = codeCount - 1; codeNumber >= 0; --codeNumber) {
        const Choice& choice =
            choices_[static_cast<std::size_t>(codeNumber) * survivorLimit + best];
        codes_[codeNumber] = choice.code;
        best = choice.parent;
    }
    return startIndices_[best];
}

} // namespace veltrane::ima
