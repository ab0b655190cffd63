// Endless generated sources for tests: 16-bit mono at 44100 Hz, not
// seekable, length 0 (endless), position always 0.
#pragma once

#include "modules/audiere/src/RefCountedSource.h"

#include <cstdint>

namespace audiere_module {

class SynthSource : public RefCountedSource {
public:
    static constexpr int kSampleRate = 44100;

    void getFormat(int& channel_count, int& sample_rate,
                   audiere::SampleFormat& sample_format) final;
    int read(int frame_count, void* buffer) final;
    bool isSeekable() final { return false; }
    int getLength() final { return 0; }
    void setPosition(int) final {}
    int getPosition() final { return 0; }

protected:
    virtual void generate(std::int16_t* samples, int sampleCount) = 0;
};

// A full-scale sine or square wave.
class ToneSource final : public SynthSource {
public:
    enum class Shape { Sine, Square };
    ToneSource(Shape shape, double frequency);
    void reset() override { phase_ = 0.0; }

private:
    void generate(std::int16_t* samples, int sampleCount) override;
    Shape shape_;
    double phaseStep_; // cycles per sample
    double phase_ = 0.0;
};

// White noise, or pink noise (white noise through a -3 dB/octave filter).
class NoiseSource final : public SynthSource {
public:
    enum class Colour { White, Pink };
    explicit NoiseSource(Colour colour) : colour_(colour) {}
    void reset() override;

private:
    void generate(std::int16_t* samples, int sampleCount) override;
    double nextWhite(); // in -1..1
    Colour colour_;
    std::uint32_t state_ = kSeed;
    double pinkFilter_[7] = {};
    static constexpr std::uint32_t kSeed = 0x12345678;
};

} // namespace audiere_module
