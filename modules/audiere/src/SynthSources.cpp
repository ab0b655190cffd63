/*
 * Fills buffers with generated 16-bit mono samples that never run out. read() checks its arguments
 * and passes the buffer to the concrete source's generate(), which goes on where the last call
 * stopped: the tone keeps its phase, the noise its random state and filter history. reset() puts
 * that state back, so the output repeats from its beginning.
 */
#include "modules/audiere/src/SynthSources.h"

#include <cmath>
#include <numbers>

namespace audiere_module {

void SynthSource::getFormat(int& channel_count, int& sample_rate,
                            audiere::SampleFormat& sample_format) {
    channel_count = 1;
    sample_rate = kSampleRate;
    sample_format = audiere::SF_S16;
}

int SynthSource::read(int frame_count, void* buffer) {
    if (frame_count <= 0 || buffer == nullptr) {
        return 0;
    }
    generate(static_cast<std::int16_t*>(buffer), frame_count);
    return frame_count;
}

// A NaN or infinite frequency becomes a step of 0, so the phase stands still instead of turning
// into NaN. 441 Hz gives 0.01, a cycle of 100 samples.
ToneSource::ToneSource(Shape shape, double frequency)
    : shape_(shape), phaseStep_(std::isfinite(frequency) ? frequency / kSampleRate : 0.0) {}

void ToneSource::generate(std::int16_t* samples, int sampleCount) {
    for (int i = 0; i < sampleCount; ++i) {
        double value = 0.0;
        if (shape_ == Shape::Sine) {
            value = std::sin(2.0 * std::numbers::pi * phase_);
        } else {
            value = phase_ < 0.5 ? 1.0 : -1.0;
        }
        samples[i] = static_cast<std::int16_t>(std::lround(value * 32767.0));
        phase_ += phaseStep_;
        phase_ -= std::floor(phase_); // stays in 0..1 for ever
    }
}

void NoiseSource::reset() {
    // The seed must not be 0: xorshift maps 0 to 0 and would stay there.
    state_ = kSeed;
    for (double& stage : pinkFilter_) {
        stage = 0.0;
    }
}

double NoiseSource::nextWhite() {
    // xorshift32: cheap, and the same sequence after every reset.
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return static_cast<double>(state_) / 2147483648.0 - 1.0;
}

void NoiseSource::generate(std::int16_t* samples, int sampleCount) {
    for (int i = 0; i < sampleCount; ++i) {
        const double white = nextWhite();
        double value = white;
        if (colour_ == Colour::Pink) {
            // Paul Kellet's refined filter; its gain is about 5, hence 0.2.
            double* b = pinkFilter_;
            b[0] = 0.99886 * b[0] + white * 0.0555179;
            b[1] = 0.99332 * b[1] + white * 0.0750759;
            b[2] = 0.96900 * b[2] + white * 0.1538520;
            b[3] = 0.86650 * b[3] + white * 0.3104856;
            b[4] = 0.55000 * b[4] + white * 0.5329522;
            b[5] = -0.7616 * b[5] - white * 0.0168980;
            value = (b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + white * 0.5362) * 0.2;
            // Set after the sum on purpose: the sum uses the value from the previous sample.
            b[6] = white * 0.115926;
        }
        // The filtered sum can pass full scale, and beyond it the 16-bit cast would wrap into a
        // loud click.
        value = std::fmin(1.0, std::fmax(-1.0, value));
        samples[i] = static_cast<std::int16_t>(std::lround(value * 32767.0));
    }
}

} // namespace audiere_module
