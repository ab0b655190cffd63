// Measures of extracted audio: how close it is to its source, and the pitch
// of a tone in it.
#pragma once

#include "tests/support/TestSupport.h"

#include <cstdint>
#include <vector>

namespace veltrane::test {

// Signal-to-noise ratio in dB of decoded against reference, interleaved
// samples compared one by one over the length they share.
double snrDecibels(const std::vector<std::int16_t>& reference,
                   const std::vector<std::int16_t>& decoded);

// The frequency in Hz of a steady tone in one channel of interleaved samples,
// from the first to the last rising zero crossing, crossing times
// interpolated between samples.
double toneFrequency(const std::vector<std::int16_t>& samples, int channelCount, int channel,
                     int sampleRate);

// A sine tone at the given amplitude (0..1), the same in every channel.
SignalFunction toneSignal(int sampleRate, double frequency, double amplitude = 0.5);

} // namespace veltrane::test
