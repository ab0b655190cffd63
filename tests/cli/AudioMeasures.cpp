/*
 * Computes sample-by-sample noise and tone pitch for the extraction tests, and builds the sine
 * signal whose known frequency the pitch measure is checked against.
 */
#include "tests/cli/AudioMeasures.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace veltrane::test {

double snrDecibels(const std::vector<std::int16_t>& reference,
                   const std::vector<std::int16_t>& decoded) {
    const std::size_t count = std::min(reference.size(), decoded.size());
    double signal = 0;
    double noise = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double difference = static_cast<double>(reference[i]) - decoded[i];
        signal += static_cast<double>(reference[i]) * reference[i];
        noise += difference * difference;
    }
    // Identical samples, and also an empty shared length, leave no noise to divide by, so the
    // ratio is infinite.
    if (noise == 0) {
        return std::numeric_limits<double>::infinity();
    }
    return 10.0 * std::log10(signal / noise);
}

double toneFrequency(const std::vector<std::int16_t>& samples, int channelCount, int channel,
                     int sampleRate) {
    const std::size_t frameCount = samples.size() / static_cast<std::size_t>(channelCount);
    const auto at = [&](std::size_t frame) {
        return static_cast<double>(samples[frame * static_cast<std::size_t>(channelCount) +
                                           static_cast<std::size_t>(channel)]);
    };
    // Crossing times are zero or more, so -1 marks that none has been found yet.
    double first = -1;
    double last = -1;
    int crossings = 0;
    for (std::size_t frame = 1; frame < frameCount; ++frame) {
        const double before = at(frame - 1);
        const double now = at(frame);
        if (before < 0 && now >= 0) {
            // The line between the two samples is solved for zero: -1 at frame 9 and 3 at frame 10
            // give 9 + 1/4 = 9.25.
            const double time = static_cast<double>(frame - 1) + (-before) / (now - before);
            if (first < 0) {
                first = time;
            }
            last = time;
            ++crossings;
        }
    }
    if (crossings < 2) {
        return 0;
    }
    // N crossings enclose N - 1 periods: 441 crossings over 44100 frames at 44100 Hz give 440 Hz.
    return (crossings - 1) / (last - first) * sampleRate;
}

SignalFunction toneSignal(int sampleRate, double frequency, double amplitude) {
    return [=](std::int64_t frame, int) {
        return amplitude * std::sin(2 * M_PI * frequency * static_cast<double>(frame) / sampleRate);
    };
}

} // namespace veltrane::test
