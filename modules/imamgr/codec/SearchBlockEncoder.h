// The encoder our files are made with. Each code is chosen by a beam search
// over the decoder's states (predictor, step index): after every sample it
// keeps the few states whose output so far is closest to the input (least
// squared error), so a code that is slightly worse now but leaves the step
// better suited to the samples that follow wins over the textbook choice.
// The search models the decoder exactly (shifts and adds, clamping), so the
// error it minimises is the error the player produces. Each block also starts
// at the step index that serves it best instead of the one the previous
// block ended with, which keeps blocks independent of one another.
#pragma once

#include "BlockLayout.h"

#include <cstdint>
#include <vector>

namespace veltrane::ima {

struct SearchSettings {
    // States kept after each sample (1..kMaxSurvivorCount).
    int survivorCount = 8;
    // Code magnitudes tried on each side of the one nearest to the sample
    // (0..7); codes further away almost never lead anywhere.
    int magnitudeSpread = 1;
    // Starting step indices that enter the search for each block and channel
    // (1..survivorCount), the best ones by a quick textbook encoding of the
    // block's first startProbeFrameCount frames.
    int startIndexCount = 4;
    int startProbeFrameCount = 48;
    int perIndex = 1000;
    int marginSixteenths = -1;
    int extraCount = -1;
    int structured = 0;
    int lowExtra = 0;
    int oppositeBelow = 0;
    int oppositeMagnitudes = 0;
};

inline constexpr int kMaxSurvivorCount = 64;

class SearchBlockEncoder {
public:
    // Settings out of range are brought into range. Allocates the working
    // memory for one block (may throw std::bad_alloc); encoding allocates
    // nothing.
    explicit SearchBlockEncoder(const BlockLayout& layout, const SearchSettings& settings = {});

    // Encodes frameCount interleaved frames (1..framesPerBlock) into one block
    // of blockByteLength bytes. A short last block is padded with silence:
    // the player then fades out of the track's last sample into the silence
    // that follows the track anyway, where holding the last sample would leave
    // a constant offset that ends in a click when playback stops.
    void encodeBlock(const std::int16_t* samples, int frameCount, std::uint8_t* block);

    const SearchSettings& settings() const { return settings_; }

private:
    struct Survivor {
        std::int64_t squaredError;
        std::int32_t predictor;
        std::int32_t stepIndex;
    };
    // How a state of one sample was reached from a state of the one before.
    struct Choice {
        std::uint8_t parent;
        std::uint8_t code;
    };

    // Fills survivors_ with the starting states; returns how many.
    int startSurvivors();
    // Chooses codes_ for targets_ and returns the starting step index.
    int searchChannel();

    BlockLayout layout_;
    SearchSettings settings_;
    std::vector<std::int32_t> targets_;     // one channel of the block
    std::vector<std::uint8_t> codes_;       // framesPerBlock - 1
    std::vector<Choice> choices_;           // (framesPerBlock - 1) x survivorCount
    std::vector<Survivor> survivors_;       // survivorCount
    std::vector<Survivor> nextSurvivors_;   // survivorCount
    std::vector<std::int32_t> nextKeys_;    // survivorCount
    std::vector<std::int32_t> startIndices_; // survivorCount
    struct Arrival {
        std::int64_t squaredError;
        std::int32_t predictor;
        std::int32_t stepIndex;
        Choice choice;
    };
    std::vector<Arrival> gathered_;
    std::vector<Arrival> extras_;
public:
    long long keptSum_ = 0, keptSamples_ = 0;
private:
};

} // namespace veltrane::ima
