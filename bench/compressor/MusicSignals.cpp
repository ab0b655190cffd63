/*
 * Synthesizes test music as interleaved 16-bit stereo samples, with one render function per genre
 * behind renderGenre. A renderer adds voices, written as functions of time, into a floating-point
 * Mix, may then run the reverb over it, and ends with master, which sets the loudness and converts
 * to integers. Some genres rework the mastered samples afterwards, to add an offset, plateaus or a
 * band limit. Noise and random choices come from a generator with a constant seed in each
 * renderer, so output repeats from run to run, but adding or reordering draws changes the ones
 * that follow.
 */
#include "bench/compressor/MusicSignals.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace veltrane::bench {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Equal temperament with note 69 at 440 Hz: 12 notes up doubles the frequency, so note 57 gives
// 220 Hz.
double noteHz(double midiNote) {
    return 440.0 * std::pow(2.0, (midiNote - 69.0) / 12.0);
}

// Fast, reproducible noise and choices.
class Random {
public:
    // The state must not be zero, since the shifts and xors below would then return zero forever.
    // The added 1 makes seed 0 start from state 1.
    explicit Random(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
    // An xorshift step: each line works on the result of the one before, so their order is part of
    // the sequence. A nonzero state never turns into zero.
    std::uint64_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return state_;
    }
    // Keeps the top 53 bits, as many as a double holds exactly, and divides by 2 to the 53rd,
    // giving values from 0 up to but not including 1.
    double unit() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
    double bipolar() { return 2.0 * unit() - 1.0; }
    // The result runs from 0 to count - 1. The count must be positive, as zero would divide by
    // zero.
    int below(int count) { return static_cast<int>(next() % static_cast<std::uint64_t>(count)); }

private:
    std::uint64_t state_;
};

// One period of a harmonic waveform, read with linear interpolation.
class Wavetable {
public:
    // Adds up sines, with harmonicLevels[h] weighting the one that runs h + 1 times per period,
    // and scales the sum to a peak of 1, so that a voice's level does not depend on how many
    // harmonics it has. At least one level must be nonzero, or the peak to divide by is zero.
    explicit Wavetable(const std::vector<double>& harmonicLevels) : samples_(kSize + 1) {
        double peak = 0.0;
        for (int i = 0; i < kSize; ++i) {
            double value = 0.0;
            for (std::size_t h = 0; h < harmonicLevels.size(); ++h)
                value +=
                    harmonicLevels[h] * std::sin(kTwoPi * static_cast<double>(h + 1) * i / kSize);
            samples_[i] = static_cast<float>(value);
            peak = std::max(peak, std::abs(value));
        }
        for (float& sample : samples_)
            sample = static_cast<float>(sample / peak);
        // The extra last entry repeats the first, so that at() can read index + 1 from the last
        // real entry without wrapping. It has to be copied after the scaling.
        samples_[kSize] = samples_[0];
    }
    // phase in cycles, any value
    double at(double phase) const {
        // Subtracting the floor also wraps negative phases: -0.25 becomes 0.75, which is position
        // 3072 of 4096.
        const double position = (phase - std::floor(phase)) * kSize;
        const int index = static_cast<int>(position);
        const double fraction = position - index;
        return samples_[index] + fraction * (samples_[index + 1] - samples_[index]);
    }

private:
    static constexpr int kSize = 4096;
    std::vector<float> samples_;
};

// Harmonic h gets the level 1 / h^rolloffPower. A power of 1 gives 1, 1/2, 1/3 and so on, the
// series of a sawtooth; a larger power gives a duller sound.
std::vector<double> harmonics(int count, double rolloffPower) {
    std::vector<double> levels;
    for (int h = 1; h <= count; ++h)
        levels.push_back(1.0 / std::pow(h, rolloffPower));
    return levels;
}

// Attack, hold at level 1 until the note ends, then an exponential release.
double envelope(double t, double noteSeconds, double attackSeconds, double releaseSeconds) {
    if (t < 0.0)
        return 0.0;
    // The attack is a straight ramp. A note that ends during it releases from the level being
    // reached, as the two factors multiply.
    double level = t < attackSeconds ? t / attackSeconds : 1.0;
    // exp(-6.9) is about 0.001, so releaseSeconds is the time to fall by 60 dB. With a release of
    // 0.2 s, the level 0.1 s after the note's end is exp(-3.45), about 0.03. The voice must be
    // added for longer than the note, or Mix::add cuts the release off.
    if (t > noteSeconds)
        level *= std::exp(-(t - noteSeconds) * 6.9 / releaseSeconds);
    return level;
}

// Holds the filter's memory between samples, so each voice or channel needs its own instance, fed
// in time order.
struct OnePole {
    double state = 0.0;
    double lowpass(double input, double coefficient) {
        // Moves the state by a fraction of its distance to the input and returns the new state.
        // From 0 with a coefficient of 0.5, a constant input of 1 gives 0.5, then 0.75.
        return state += coefficient * (input - state);
    }
};

// Turns a cutoff into the fraction used by OnePole. 4500 Hz at 44100 Hz gives 1 - exp(-0.641),
// about 0.47. For a positive cutoff the result lies between 0 and 1, so the filter does not
// overshoot.
double onePoleCoefficient(double cutoffHz, int sampleRate) {
    return 1.0 - std::exp(-kTwoPi * cutoffHz / sampleRate);
}

// A resonant lowpass (Chamberlin state-variable filter).
struct StateVariableFilter {
    double low = 0.0;
    double band = 0.0;
    // Less damping means a stronger resonance at the cutoff. The cutoff may change from one sample
    // to the next, as the state does not depend on it.
    double lowpass(double input, double cutoffHz, double damping, int sampleRate) {
        // This filter becomes unstable at high cutoffs. Capping at a sixth of the sample rate
        // keeps f at or below 2 * sin(pi / 6) = 1; at 44100 Hz the cap is 7350 Hz.
        const double f =
            2.0 * std::sin(std::numbers::pi * std::min(cutoffHz, sampleRate / 6.0) / sampleRate);
        // The low output is advanced with the old band value, and high then uses the new low.
        // Another order would be a different filter.
        low += f * band;
        const double high = input - low - damping * band;
        band += f * high;
        return low;
    }
};

// Two floating-point channels of equal length that start silent and collect voices by addition.
// Levels may pass 1 while mixing, since only master brings them into range. Reverb belongs after
// the last voice and before master.
class Mix {
public:
    Mix(int sampleRate, std::int64_t frameCount)
        : sampleRate_(sampleRate), left_(static_cast<std::size_t>(frameCount)),
          right_(static_cast<std::size_t>(frameCount)) {}

    int sampleRate() const { return sampleRate_; }
    std::int64_t frameCount() const { return static_cast<std::int64_t>(left_.size()); }
    double seconds() const { return static_cast<double>(frameCount()) / sampleRate_; }
    // Callers may change samples through these references but must not resize them, because the
    // length of left_ also bounds the access to right_.
    std::vector<float>& left() { return left_; }
    std::vector<float>& right() { return right_; }

    // Adds a mono voice from startSeconds for lengthSeconds, panned (-1 left,
    // +1 right) with equal power. voice(t) gives the value at t seconds into it.
    template <typename Voice>
    void add(double startSeconds, double lengthSeconds, double pan, Voice&& voice) {
        // The voice is called here, once per frame in rising time, and is not kept afterwards.
        // Voices can therefore capture locals by reference and carry filter or phase state from
        // one call to the next.
        const auto first = static_cast<std::int64_t>(startSeconds * sampleRate_);
        const auto last = std::min<std::int64_t>(
            frameCount(), static_cast<std::int64_t>((startSeconds + lengthSeconds) * sampleRate_));
        // Maps the pan to an angle from 0 to a quarter turn. The centre gives cos = sin = 0.707 on
        // both sides, and -1 gives 1 and 0; the squares of the gains add up to 1. Values outside
        // -1 to 1 would turn one gain negative.
        const double angle = (pan + 1.0) * std::numbers::pi / 4.0;
        const double leftGain = std::cos(angle);
        const double rightGain = std::sin(angle);
        // A voice that starts before the mix loses its first frames, yet its time still counts
        // from its own start. One that runs past the end is cut by last.
        for (std::int64_t frame = std::max<std::int64_t>(first, 0); frame < last; ++frame) {
            const double value = voice(static_cast<double>(frame - first) / sampleRate_);
            left_[frame] += static_cast<float>(value * leftGain);
            right_[frame] += static_cast<float>(value * rightGain);
        }
    }

    // A small room: four damped combs and two allpasses per side.
    void addReverb(double wetLevel, double feedback) {
        for (int side = 0; side < 2; ++side) {
            std::vector<float>& channel = side == 0 ? left_ : right_;
            // The right side's delay lines are 23 samples longer, so the two tails differ and the
            // room sounds wide even for a centred signal.
            const int spread = side * 23;
            // Lengths are in samples, so the room's delays shrink as the sample rate rises: 1557
            // samples are about 35 ms at 44100 Hz.
            const int combLengths[] = {1557, 1617, 1491, 1422};
            const int allpassLengths[] = {556, 441};
            std::vector<std::vector<float>> combs;
            for (int length : combLengths)
                combs.emplace_back(static_cast<std::size_t>(length + spread), 0.0f);
            std::vector<std::vector<float>> allpasses;
            for (int length : allpassLengths)
                allpasses.emplace_back(static_cast<std::size_t>(length + spread), 0.0f);
            double damped[4] = {};
            // One running counter serves the delay lines, each wrapping it at its own length.
            std::size_t position = 0;
            for (float& sample : channel) {
                const double input = sample;
                double wet = 0.0;
                for (int c = 0; c < 4; ++c) {
                    std::vector<float>& line = combs[c];
                    const std::size_t at = position % line.size();
                    // Reading before writing makes this the value stored one full line length ago.
                    const double delayed = line[at];
                    // A lowpass inside the loop, so high frequencies die away faster with each
                    // pass. The feedback has to stay below 1 for the tail to fade.
                    damped[c] += 0.4 * (delayed - damped[c]);
                    line[at] = static_cast<float>(input * 0.25 + damped[c] * feedback);
                    wet += delayed;
                }
                for (std::vector<float>& line : allpasses) {
                    const std::size_t at = position % line.size();
                    const double delayed = line[at];
                    // The line must be written first, as it needs the incoming wet value that the
                    // next statement replaces.
                    line[at] = static_cast<float>(wet + delayed * 0.5);
                    wet = delayed - wet * 0.5;
                }
                // The dry signal stays at full level and the tail is added in place. What would
                // ring past the last frame is lost.
                sample = static_cast<float>(input + wetLevel * wet);
                ++position;
            }
        }
    }

    // Scales to a target loudness (RMS in dB below full scale), then rounds
    // the peaks off softly above the knee, as a mastering limiter would; a
    // knee of 1 or more clips hard at full scale instead. offset is added
    // after the limiter, before the clip.
    std::vector<std::int16_t> master(double rmsDecibels, double knee, double offset = 0.0) const {
        double energy = 0.0;
        for (std::size_t i = 0; i < left_.size(); ++i)
            energy += static_cast<double>(left_[i]) * left_[i] +
                      static_cast<double>(right_[i]) * right_[i];
        // The maximum with 1 avoids dividing by zero when the mix has no frames.
        const double rms = std::sqrt(energy / std::max<double>(1.0, 2.0 * left_.size()));
        // A target of -20 dB is 0.1, so a mix with an RMS of 0.05 gets a gain of 2. Silence gets a
        // gain of 0 instead of a division by zero. The limiter acts afterwards, so the final
        // loudness can fall short of the target.
        const double gain = rms > 0.0 ? std::pow(10.0, rmsDecibels / 20.0) / rms : 0.0;
        // Above the knee the excess is squeezed through tanh, which joins the straight part with
        // the same slope and does not go past 1. With a knee of 0.8, an input of 1.0 gives 0.8 +
        // 0.2 * tanh(1), about 0.95. The early return also keeps a knee of 1 from dividing by
        // zero.
        auto limit = [knee](double x) {
            const double magnitude = std::abs(x);
            if (magnitude <= knee || knee >= 1.0)
                return x;
            const double over = (magnitude - knee) / (1.0 - knee);
            return std::copysign(knee + (1.0 - knee) * std::tanh(over), x);
        };
        std::vector<std::int16_t> samples(2 * left_.size());
        for (std::size_t i = 0; i < left_.size(); ++i) {
            for (int side = 0; side < 2; ++side) {
                const double value = limit(gain * (side == 0 ? left_[i] : right_[i])) + offset;
                // Scaling by 32767 keeps the result within -32767 to 32767, so -32768 does not
                // occur here.
                samples[2 * i + side] =
                    static_cast<std::int16_t>(std::lround(std::clamp(value, -1.0, 1.0) * 32767.0));
            }
        }
        return samples;
    }

private:
    int sampleRate_;
    std::vector<float> left_;
    std::vector<float> right_;
};

// --- drums -----------------------------------------------------------------

void addKick(Mix& mix, double at, double level, double topHz, double bottomHz,
             double decaySeconds) {
    // The pitch falls during the hit, so the phase has to be summed up step by step from the
    // current frequency. Multiplying the current frequency by t would give a wrong pitch.
    double phase = 0.0;
    double lastT = 0.0;
    // After four decay times the level is down to exp(-4), about 2 percent, where the cut is
    // hardly heard.
    mix.add(at, decaySeconds * 4.0, 0.0, [&, level](double t) {
        // The pitch drops with a time constant of 1/30 s: from 140 to 50 Hz, it is near 83 Hz
        // after 33 ms.
        const double hz = bottomHz + (topHz - bottomHz) * std::exp(-t * 30.0);
        phase += hz * (t - lastT);
        lastT = t;
        return level * std::exp(-t / decaySeconds) * std::sin(kTwoPi * phase);
    });
}

// Filters noise to the band between lowCutHz and highCutHz, with an optional unfiltered sine below
// it for drums that have a pitch. It draws one random number per rendered frame, so changing a
// hit's decay or the sample rate shifts the draws of what comes after it.
void addNoiseHit(Mix& mix, Random& random, double at, double level, double decaySeconds,
                 double lowCutHz, double highCutHz, double pan, double toneHz = 0.0) {
    OnePole low;
    OnePole high;
    const double lowCoefficient = onePoleCoefficient(highCutHz, mix.sampleRate());
    const double highCoefficient = onePoleCoefficient(lowCutHz, mix.sampleRate());
    mix.add(at, decaySeconds * 5.0, pan, [&, level](double t) {
        // The lowpass at the upper limit comes first; subtracting a second lowpass at the lower
        // limit then removes what lies below the band.
        const double band = low.lowpass(random.bipolar(), lowCoefficient);
        const double filtered = band - high.lowpass(band, highCoefficient);
        const double tone = toneHz > 0.0 ? 0.5 * std::sin(kTwoPi * toneHz * t) : 0.0;
        return level * std::exp(-t / decaySeconds) * (3.0 * filtered + tone);
    });
}

// --- genres ----------------------------------------------------------------

std::vector<std::int16_t> renderLoudRock(int sampleRate, std::int64_t frameCount) {
    Mix mix(sampleRate, frameCount);
    Random random(1);
    // 140 beats per minute, laid out in eighths of about 0.214 s, eight to a bar.
    const double beat = 60.0 / 140.0;
    const double eighth = beat / 2.0;
    const int roots[] = {40, 48, 43, 45, 40, 47, 45, 43};
    const Wavetable saw(harmonics(40, 1.0));

    // Two double-tracked guitars, each distorted as a whole, as an amplifier does.
    for (int side = 0; side < 2; ++side) {
        // A mix of its own for each side lets the distortion act on the summed chord, which
        // creates tones between the notes that distorting them singly would not.
        Mix guitar(sampleRate, frameCount);
        const double detune = side == 0 ? 0.997 : 1.003;
        for (int step = 0; eighth * step < mix.seconds(); ++step) {
            const int bar = step / 8;
            const int root = roots[(bar / 2) % 8];
            // In the first two of every four bars, the off-beat eighths are cut to 0.4 of their
            // length.
            const bool palmMuted = bar % 4 < 2 && step % 2 == 1;
            const double length = palmMuted ? eighth * 0.4 : eighth * 0.95;
            for (int interval : {0, 7, 12}) {
                const double hz = noteHz(root + interval) * detune;
                // The extra 0.05 s leaves room for the release of 0.04 s.
                guitar.add(eighth * step, length + 0.05, 0.0, [&, hz, length](double t) {
                    return 0.3 * envelope(t, length, 0.004, 0.04) * saw.at(hz * t + 0.3 * interval);
                });
            }
        }
        OnePole tone;
        const double toneCoefficient = onePoleCoefficient(4500.0, sampleRate);
        std::vector<float>& out = side == 0 ? mix.left() : mix.right();
        // Notes panned to the centre are the same in both channels, so the left one is enough.
        const std::vector<float>& in = guitar.left();
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] +=
                static_cast<float>(0.5 * tone.lowpass(std::tanh(7.0 * in[i]), toneCoefficient));
    }
    // Bass on the roots, eighths.
    for (int step = 0; eighth * step < mix.seconds(); ++step) {
        // Sixteen eighths are two bars, so the bass changes root together with the guitars, an
        // octave below them.
        const double hz = noteHz(roots[(step / 16) % 8] - 12);
        OnePole filter;
        const double coefficient = onePoleCoefficient(900.0, sampleRate);
        mix.add(eighth * step, eighth, 0.0, [&, hz](double t) {
            return 0.45 * envelope(t, eighth * 0.9, 0.003, 0.03) *
                   filter.lowpass(saw.at(hz * t), coefficient);
        });
    }
    // A lead line over the last half of each eight bars.
    const int scale[] = {0, 3, 5, 7, 10, 12, 15};
    const Wavetable lead(harmonics(12, 1.3));
    for (int step = 0; beat * step < mix.seconds(); ++step) {
        // Sixteen beats are four bars, and the odd groups play. Skipping before the draw below
        // means silent beats use no random numbers.
        if ((step / 16) % 2 == 0)
            continue;
        const double hz = noteHz(64 + scale[random.below(7)]);
        mix.add(beat * step, beat * 1.2, 0.2, [&, hz](double t) {
            const double vibrato =
                1.0 + 0.006 * std::sin(kTwoPi * 5.5 * t) * std::min(1.0, t * 4.0);
            return 0.2 * envelope(t, beat, 0.02, 0.1) * lead.at(hz * vibrato * t);
        });
    }
    // Drums.
    for (int step = 0; eighth * step < mix.seconds(); ++step) {
        const double at = eighth * step;
        const int inBar = step % 8;
        // Kicks fall on eighths 0 and 4, with an extra one on 5 in every second bar. The snare
        // answers on 2 and 6, and a crash comes every 64 eighths, or eight bars.
        if (inBar == 0 || inBar == 4 || (inBar == 5 && (step / 8) % 2 == 1))
            addKick(mix, at, 0.9, 140.0, 50.0, 0.12);
        if (inBar == 2 || inBar == 6)
            addNoiseHit(mix, random, at, 0.5, 0.09, 300.0, 9000.0, 0.0, 190.0);
        addNoiseHit(mix, random, at, 0.12, 0.025, 7000.0, 18000.0, -0.3);
        if (step % 64 == 0)
            addNoiseHit(mix, random, at, 0.25, 0.9, 4000.0, 16000.0, 0.4);
    }
    return mix.master(-12.0, 0.8);
}

std::vector<std::int16_t> renderQuietAmbient(int sampleRate, std::int64_t frameCount) {
    Mix mix(sampleRate, frameCount);
    Random random(2);
    const Wavetable pad({1.0, 0.3, 0.12, 0.05});
    const int chords[][4] = {
        {48, 55, 62, 64}, {45, 52, 59, 60}, {41, 48, 55, 57}, {43, 50, 57, 59}};
    const double chordSeconds = 8.0;
    for (int chord = 0; chordSeconds * chord < mix.seconds(); ++chord) {
        for (int voice = 0; voice < 4; ++voice) {
            for (int copy = 0; copy < 3; ++copy) {
                // Three copies of each note, 0.2 percent flat, in tune and 0.2 percent sharp,
                // spread from left to right so that they beat slowly against each other.
                const double hz = noteHz(chords[chord % 4][voice]) * (1.0 + 0.002 * (copy - 1));
                const double pan = 0.6 * (copy - 1);
                // One draw sets both the swell's phase and the waveform's starting point, which
                // keeps the copies from moving in step.
                const double drift = random.unit();
                // The five extra seconds hold the four-second release, so each chord fades out
                // under the next one.
                mix.add(chordSeconds * chord, chordSeconds + 5.0, pan, [&, hz, drift](double t) {
                    const double swell = 0.75 + 0.25 * std::sin(kTwoPi * (0.1 * t + drift));
                    return 0.05 * swell * envelope(t, chordSeconds, 3.0, 4.0) *
                           pad.at(hz * t + drift);
                });
            }
        }
    }
    // Sparse bells, inharmonic partials.
    const int pentatonic[] = {72, 74, 76, 79, 81, 84, 86, 88};
    // Bells follow each other after 0.7 to 2.7 s. The gap is drawn after the note and the pan, as
    // the loop's step runs last.
    for (double at = 0.5; at < mix.seconds(); at += 0.7 + 2.0 * random.unit()) {
        const double hz = noteHz(pentatonic[random.below(8)]);
        const double pan = random.bipolar() * 0.8;
        // Partials at 2.76 and 5.4 times the pitch are not whole multiples, which gives the
        // metallic tone; the higher they are, the sooner they fade.
        mix.add(at, 6.0, pan, [hz](double t) {
            return 0.08 * std::min(1.0, t * 400.0) *
                   (std::exp(-t / 1.5) * std::sin(kTwoPi * hz * t) +
                    0.4 * std::exp(-t / 0.6) * std::sin(kTwoPi * hz * 2.76 * t) +
                    0.2 * std::exp(-t / 0.25) * std::sin(kTwoPi * hz * 5.4 * t));
        });
    }
    // Wind: noise through a slowly moving lowpass.
    StateVariableFilter wind[2];
    // The left side uses up its random numbers before the right begins, so the two winds are
    // independent. The cutoff moves between 50 and 550 Hz, with the right side 0.3 of a cycle
    // ahead.
    for (int side = 0; side < 2; ++side) {
        std::vector<float>& channel = side == 0 ? mix.left() : mix.right();
        for (std::size_t i = 0; i < channel.size(); ++i) {
            const double t = static_cast<double>(i) / sampleRate;
            const double cutoff = 300.0 + 250.0 * std::sin(kTwoPi * (0.03 * t + 0.3 * side));
            channel[i] += static_cast<float>(
                0.02 * wind[side].lowpass(random.bipolar(), cutoff, 0.7, sampleRate));
        }
    }
    mix.addReverb(0.6, 0.86);
    return mix.master(-32.0, 0.9);
}

// Lays out 128 beats per minute in sixteenths, 16 to a bar, with a root that holds for two bars.
// One loop places drums, bass and arpeggio step by step, and the pad follows in a loop of its own.
std::vector<std::int16_t> renderElectronic(int sampleRate, std::int64_t frameCount) {
    Mix mix(sampleRate, frameCount);
    Random random(3);
    const double beat = 60.0 / 128.0;
    const double sixteenth = beat / 4.0;
    const int roots[] = {45, 41, 48, 43};
    const int chordTones[] = {0, 3, 7, 12, 15, 19, 24};
    const Wavetable saw(harmonics(30, 1.0));
    const Wavetable square({1.0, 0.0, 1.0 / 3, 0.0, 1.0 / 5, 0.0, 1.0 / 7, 0.0, 1.0 / 9, 0.0,
                            1.0 / 11, 0.0, 1.0 / 13, 0.0, 1.0 / 15});

    for (int step = 0; sixteenth * step < mix.seconds(); ++step) {
        const double at = sixteenth * step;
        const int inBeat = step % 4;
        const int bar = step / 16;
        const int root = roots[(bar / 2) % 4];
        if (inBeat == 0)
            addKick(mix, at, 1.0, 120.0, 45.0, 0.18);
        // A clap on the second and fourth beats, made of three short noise bursts 8 ms apart.
        if (step % 16 == 4 || step % 16 == 12)
            for (int burst = 0; burst < 3; ++burst)
                addNoiseHit(mix, random, at + 0.008 * burst, 0.25, 0.03, 900.0, 2500.0, 0.1);
        addNoiseHit(mix, random, at, inBeat == 2 ? 0.1 : 0.05, inBeat == 2 ? 0.12 : 0.02, 8000.0,
                    19000.0, 0.35);
        // Off-beat bass through a resonant filter that opens and closes over
        // eight bars; ducked by the kick like a sidechained compressor.
        if (inBeat != 0) {
            const double hz = noteHz(root - 12);
            StateVariableFilter filter;
            // The cutoff is fixed for each note and follows the start time: 300 Hz at first, 1800
            // Hz after four bars and 300 Hz again after eight.
            const double cutoff =
                300.0 + 1500.0 * (0.5 - 0.5 * std::cos(kTwoPi * at / (8 * 4 * beat)));
            mix.add(at, sixteenth, 0.0, [&, hz, cutoff, inBeat](double t) {
                const double duck = inBeat == 1 ? 0.6 : 1.0;
                return 0.35 * duck * envelope(t, sixteenth * 0.8, 0.002, 0.01) *
                       filter.lowpass(saw.at(hz * t), cutoff, 0.3, sampleRate);
            });
        }
        // Arpeggio with a ping-pong echo.
        const double hz = noteHz(root + 12 + chordTones[(step * 5) % 7]);
        for (int echo = 0; echo < 3; ++echo) {
            const double pan = echo == 0 ? 0.0 : (echo == 1 ? -0.7 : 0.7);
            // The echoes come three sixteenths apart at 0.12, 0.054 and about 0.024, first in the
            // centre, then left, then right.
            const double level = 0.12 * std::pow(0.45, echo);
            mix.add(at + 3 * sixteenth * echo, sixteenth * 1.5, pan, [&, hz, level](double t) {
                return level * std::exp(-t * 18.0) * square.at(hz * t);
            });
        }
    }
    // A quiet detuned chord pad under everything.
    for (int bar = 0; 4 * beat * bar < mix.seconds(); bar += 2) {
        const int root = roots[(bar / 2) % 4];
        for (int interval : {12, 15, 19}) {
            for (int copy = 0; copy < 3; ++copy) {
                const double hz = noteHz(root + interval) * (1.0 + 0.004 * (copy - 1));
                OnePole filter;
                const double coefficient = onePoleCoefficient(1800.0, sampleRate);
                mix.add(4 * beat * bar, 8 * beat, 0.5 * (copy - 1), [&, hz](double t) {
                    // The envelope's note ends 0.3 s before the eight beats are over, so its
                    // release finishes just as the next chord enters.
                    return 0.03 * envelope(t, 8 * beat - 0.3, 0.5, 0.3) *
                           filter.lowpass(saw.at(hz * t + 0.1 * copy), coefficient);
                });
            }
        }
    }
    mix.addReverb(0.15, 0.8);
    return mix.master(-13.0, 0.85);
}

std::vector<std::int16_t> renderOrchestral(int sampleRate, std::int64_t frameCount) {
    Mix mix(sampleRate, frameCount);
    Random random(4);
    const Wavetable strings(harmonics(14, 1.1));
    const Wavetable flute({1.0, 0.45, 0.2, 0.08, 0.03});
    const Wavetable brass(harmonics(18, 0.8));
    // Slow swells from pianissimo to fortissimo and back.
    auto dynamics = [](double t) {
        // Runs from 0.06 at the start to 1 at 37.5 s and back by 75 s. Squaring keeps the quiet
        // stretches longer than the loud ones.
        const double swell = 0.5 - 0.5 * std::cos(kTwoPi * t / 75.0);
        return 0.06 + 0.94 * swell * swell;
    };
    const int progression[][5] = {
        {38, 50, 57, 62, 66}, {35, 47, 54, 59, 62}, {31, 43, 50, 59, 67}, {33, 45, 52, 57, 61}};
    const double chordSeconds = 4.0;
    for (int chord = 0; chordSeconds * chord < mix.seconds(); ++chord) {
        const double at = chordSeconds * chord;
        // The level is read once per chord, so the loudness moves in steps of four seconds, and
        // the thresholds for brass and timpani hold for the whole chord.
        const double level = dynamics(at);
        for (int voice = 0; voice < 5; ++voice) {
            for (int desk = 0; desk < 3; ++desk) {
                const double hz =
                    noteHz(progression[chord % 4][voice]) * (1.0 + 0.0025 * (desk - 1));
                // Spreads the five voices from -0.7 for the lowest to 0.7 for the highest; the
                // three desks add at most 0.1, so the pan stays within 0.8 of the centre.
                const double pan = -0.7 + 0.35 * voice + 0.1 * (desk - 1);
                const double vibratoPhase = random.unit();
                mix.add(at, chordSeconds + 1.0, pan, [&, hz, level, vibratoPhase](double t) {
                    const double vibrato =
                        1.0 + 0.003 * std::sin(kTwoPi * (5.5 * t + vibratoPhase));
                    return 0.05 * level * envelope(t, chordSeconds, 0.4, 0.8) *
                           strings.at(hz * vibrato * t);
                });
            }
            // Brass doubles the middle voices when it gets loud.
            if (level > 0.5 && voice >= 1 && voice <= 3) {
                const double hz = noteHz(progression[chord % 4][voice]);
                mix.add(at, chordSeconds + 0.5, 0.3, [&, hz, level](double t) {
                    // Squaring the level makes the brass grow faster than the strings: at a level
                    // of 0.5 it plays at 0.25, at 1 in full.
                    return 0.06 * level * level * envelope(t, chordSeconds - 0.2, 0.15, 0.4) *
                           brass.at(hz * t);
                });
            }
        }
        // Timpani on the downbeat in the loud passages, a roll at the peak.
        if (level > 0.4) {
            // Sixteen strokes 0.12 s apart end at 1.8 s, well inside the four-second chord.
            const int strokes = level > 0.85 ? 16 : 1;
            for (int stroke = 0; stroke < strokes; ++stroke) {
                const double hz = noteHz(progression[chord % 4][0] - 12 + 12);
                mix.add(at + 0.12 * stroke, 2.5, -0.2, [hz, level](double t) {
                    return 0.35 * level * std::min(1.0, t * 300.0) * std::exp(-t / 0.7) *
                           (std::sin(kTwoPi * hz * t) + 0.3 * std::sin(kTwoPi * hz * 1.5 * t));
                });
            }
        }
    }
    // A solo woodwind melody, legato quarter and half notes.
    const int scale[] = {74, 76, 78, 79, 81, 83, 85, 86};
    double at = 0.0;
    int degree = 3;
    while (at < mix.seconds()) {
        // One note in three lasts 1.2 s, the others 0.6 s. The length is drawn before the pitch
        // step.
        const double length = (random.below(3) == 0 ? 1.0 : 0.5) * 1.2;
        // Moves by -2 to 2 places in the scale; the clamp keeps the index within its eight notes.
        degree = std::clamp(degree + random.below(5) - 2, 0, 7);
        const double hz = noteHz(scale[degree]);
        const double level = 0.3 + 0.5 * dynamics(at);
        mix.add(at, length + 0.3, 0.15, [&, hz, length, level](double t) {
            const double vibrato =
                1.0 + 0.004 * std::sin(kTwoPi * 5.0 * t) * std::min(1.0, t * 2.0);
            return 0.06 * level * envelope(t, length, 0.06, 0.2) * flute.at(hz * vibrato * t);
        });
        // Advancing by the length without the extra 0.3 s lets each release overlap the next note,
        // which makes the line legato.
        at += length;
    }
    mix.addReverb(0.5, 0.84);
    return mix.master(-21.0, 0.9);
}

// Sustained, heavily distorted chords and constant cymbals at 160 beats per minute, for a signal
// with strong high frequencies and few gaps.
std::vector<std::int16_t> renderDenseBright(int sampleRate, std::int64_t frameCount) {
    Mix mix(sampleRate, frameCount);
    Random random(5);
    const double beat = 60.0 / 160.0;
    const double sixteenth = beat / 4.0;
    const int roots[] = {42, 47, 45, 40};
    const Wavetable saw(harmonics(60, 0.9));
    for (int side = 0; side < 2; ++side) {
        Mix guitar(sampleRate, frameCount);
        for (int bar = 0; 4 * beat * bar < mix.seconds(); ++bar) {
            const int root = roots[bar % 4];
            for (int interval : {0, 7, 12, 16}) {
                const double hz = noteHz(root + interval) * (side == 0 ? 0.996 : 1.004);
                guitar.add(4 * beat * bar, 4 * beat, 0.0, [&, hz](double t) {
                    return 0.25 * envelope(t, 4 * beat - 0.02, 0.002, 0.02) * saw.at(hz * t);
                });
            }
        }
        std::vector<float>& out = side == 0 ? mix.left() : mix.right();
        const std::vector<float>& in = guitar.left();
        // No lowpass follows the distortion here, unlike in renderLoudRock, so the high harmonics
        // it creates stay in the signal.
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] += static_cast<float>(0.45 * std::tanh(9.0 * in[i]));
    }
    for (int step = 0; sixteenth * step < mix.seconds(); ++step) {
        const double at = sixteenth * step;
        if (step % 8 == 0 || step % 16 == 10)
            addKick(mix, at, 1.0, 150.0, 55.0, 0.1);
        if (step % 8 == 4)
            addNoiseHit(mix, random, at, 0.6, 0.12, 400.0, 12000.0, 0.0, 200.0);
        // Hi-hats on every sixteenth, a ride on the beats, crashes every bar.
        addNoiseHit(mix, random, at, step % 2 == 0 ? 0.18 : 0.1, 0.03, 7000.0, 20000.0, -0.4);
        if (step % 4 == 0)
            addNoiseHit(mix, random, at, 0.15, 0.4, 5000.0, 20000.0, 0.5, 3100.0);
        // A crash lasts 5 * 1.2 = 6 s and a bar 1.5 s, so about four crashes sound at once.
        if (step % 16 == 0)
            addNoiseHit(mix, random, at, 0.3, 1.2, 3000.0, 20000.0, 0.3);
    }
    // The low knee of 0.6 rounds off everything above it, which is what makes -9 dB reachable
    // without hard clipping.
    return mix.master(-9.0, 0.6);
}

std::vector<std::int16_t> renderLoudFullScale(int sampleRate, std::int64_t frameCount) {
    Mix mix(sampleRate, frameCount);
    Random random(6);
    const double beat = 60.0 / 174.0;
    const Wavetable saw(harmonics(40, 1.0));
    for (int step = 0; beat / 2 * step < mix.seconds(); ++step) {
        const double at = beat / 2 * step;
        // Kicks fall on eighths 0, 4 and 5 of every eight, with snares on 2 and 6.
        if (step % 4 == 0 || step % 8 == 5)
            addKick(mix, at, 1.0, 110.0, 42.0, 0.25);
        if (step % 4 == 2)
            addNoiseHit(mix, random, at, 0.7, 0.1, 600.0, 14000.0, 0.0, 180.0);
        addNoiseHit(mix, random, at, 0.12, 0.04, 9000.0, 20000.0, 0.3);
        // A wide reese bass of two detuned saws.
        const double hz = noteHz(step / 16 % 2 == 0 ? 29 : 31);
        // A new filter for each note starts from silence, so nothing rings over from the previous
        // note.
        StateVariableFilter filter;
        mix.add(at, beat / 2, 0.0, [&, hz](double t) {
            return 0.5 * envelope(t, beat / 2 - 0.01, 0.003, 0.01) *
                   filter.lowpass(saw.at(hz * t) + saw.at(hz * 1.01 * t + 0.3), 700.0, 0.4,
                                  sampleRate);
        });
    }
    // A knee of 1 switches the soft limiter off. At -7 dB the RMS is about 0.45, so peaks above
    // roughly 2.2 times the RMS are cut flat at full scale.
    return mix.master(-7.0, 1.0);
}

std::vector<std::int16_t> renderOffsetClipped(int sampleRate, std::int64_t frameCount) {
    Mix mix(sampleRate, frameCount);
    Random random(7);
    const double beat = 60.0 / 95.0;
    const Wavetable organ({1.0, 0.5, 0.3, 0.2, 0.1});
    for (int step = 0; beat * step < mix.seconds(); ++step) {
        const double at = beat * step;
        addKick(mix, at, 1.0, 90.0, 38.0, 0.4);
        if (step % 2 == 1)
            addNoiseHit(mix, random, at, 0.35, 0.15, 300.0, 9000.0, 0.0, 160.0);
        const double hz = noteHz(36 + (step / 4 % 2) * 5);
        mix.add(at, beat, 0.1, [&, hz](double t) {
            return 0.5 * envelope(t, beat - 0.05, 0.01, 0.05) * organ.at(hz * t);
        });
    }
    // Every eight seconds, two seconds of a sub-bass swell that holds the
    // offset signal against the top rail and then lets it creep just below.
    for (double at = 3.0; at < mix.seconds(); at += 8.0)
        mix.add(at, 2.0, 0.0, [](double t) { return 0.9 * std::sin(std::numbers::pi * t / 2.0); });
    // The offset of 0.4 leaves 0.6 of room above and 1.4 below, so the clipping happens mainly on
    // the positive side.
    std::vector<std::int16_t> samples = mix.master(-8.0, 1.0, 0.4);
    for (std::size_t i = 0; i < samples.size() / 2; ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        // Adding 5 puts zero at the start of each swell: t = 3 and t = 11 both give 0. The
        // condition below picks the second half of the swell.
        const double sinceSwell = std::fmod(t + 5.0, 8.0);
        if (sinceSwell > 1.0 && sinceSwell < 2.0)
            for (int side = 0; side < 2; ++side)
                samples[2 * i + side] = static_cast<std::int16_t>(
                    32732.0 + 30.0 * std::sin(kTwoPi * (1.3 + side) * t) + 2.0 * random.bipolar());
    }
    return samples;
}

// A second-order Butterworth lowpass (bilinear transform).
struct Biquad {
    // The constructor replaces these pass-through coefficients. The four values below them are the
    // filter's past inputs and outputs, so an instance must not be shared between channels.
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    Biquad(double cutoffHz, int sampleRate, double q) {
        // The tangent corrects for the way the bilinear transform bends the frequency axis, so the
        // cutoff lands where asked. It must lie below half the sample rate.
        const double k = std::tan(std::numbers::pi * cutoffHz / sampleRate);
        const double norm = 1.0 / (1.0 + k / q + k * k);
        // The coefficients give a gain of 1 for a constant input, so the filter leaves the level
        // of low frequencies as it was.
        b0 = k * k * norm;
        b1 = 2.0 * b0;
        b2 = b0;
        a1 = 2.0 * (k * k - 1.0) * norm;
        a2 = (1.0 - k / q + k * k) * norm;
    }
    double filter(double x) {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        // The older value moves first; the other way round, both would hold the newest input. The
        // same goes for the outputs.
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

std::vector<std::int16_t> renderBandLimitedRock(int sampleRate, std::int64_t frameCount) {
    // The mix as mastered, loud, then cut as a lossy encoder at this rate
    // cuts it (an eighth-order lowpass, the Q values of a Butterworth); the
    // ringing of the cut pushes the peaks past full scale, where they clip.
    std::vector<std::int16_t> mastered = renderLoudRock(sampleRate, frameCount);
    // Each stage has a gain equal to its Q at the cutoff. Their product is about 0.707, or -3 dB,
    // so the peak of the last stage makes up for the droop of the others.
    const double qs[] = {0.5098, 0.6013, 0.9000, 2.5629};
    for (int side = 0; side < 2; ++side) {
        std::vector<Biquad> stages;
        for (double q : qs)
            stages.emplace_back(8000.0, sampleRate, q);
        for (std::size_t i = 0; i < mastered.size() / 2; ++i) {
            // The gain of 1.3 and the filters work on doubles and may pass the 16-bit range in
            // between; clipping comes once, after the last stage.
            double value = 1.3 * mastered[2 * i + side];
            for (Biquad& stage : stages)
                value = stage.filter(value);
            mastered[2 * i + side] =
                static_cast<std::int16_t>(std::lround(std::clamp(value, -32768.0, 32767.0)));
        }
    }
    return mastered;
}

std::vector<std::int16_t> renderOffsetPlateaus(int sampleRate, std::int64_t frameCount) {
    Mix mix(sampleRate, frameCount);
    Random random(9);
    const double beat = 60.0 / 120.0;
    const Wavetable bass(harmonics(8, 1.6));
    const Wavetable keys({1.0, 0.2, 0.25, 0.05, 0.08});
    for (int step = 0; beat / 2 * step < mix.seconds(); ++step) {
        const double at = beat / 2 * step;
        if (step % 4 == 0)
            addKick(mix, at, 1.6, 100.0, 45.0, 0.2);
        if (step % 4 == 2)
            addNoiseHit(mix, random, at, 0.15, 0.08, 500.0, 12000.0, 0.0, 200.0);
        addNoiseHit(mix, random, at, 0.04, 0.03, 8000.0, 20000.0, 0.3);
        // The bass climbs through notes 33, 35, 37 and 39, each held for eight steps, then starts
        // over.
        const double hz = noteHz(33 + (step / 8 % 4) * 2);
        mix.add(at, beat / 2, 0.0, [&, hz](double t) {
            return 0.25 * envelope(t, beat / 2 - 0.02, 0.005, 0.02) * bass.at(hz * t);
        });
        if (step % 8 == 0)
            for (int interval : {12, 16, 19})
                mix.add(at, 4 * beat, 0.3, [&, hz, interval](double t) {
                    // With the added octave, the keys play 24, 28 and 31 semitones above the bass
                    // note.
                    return 0.04 * envelope(t, 4 * beat - 0.1, 0.01, 0.3) *
                           keys.at(hz * std::pow(2.0, (12 + interval) / 12.0) * t);
                });
    }
    // Every six seconds a swell that pushes everything into the rail.
    for (double at = 2.0; at < mix.seconds(); at += 6.0)
        mix.add(at, 1.5, 0.0, [](double t) { return 0.6 * std::sin(std::numbers::pi * t / 1.5); });
    // Mastered without an offset, so the offset added below meets samples already in 16-bit units
    // and is clipped a second time.
    std::vector<std::int16_t> samples = mix.master(-17.0, 1.0, 0.0);
    for (std::size_t i = 0; i < samples.size() / 2; ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        // The offset drifts between 0.43 and 0.47 of full scale, about 14090 to 15400, once every
        // five seconds. At its mean, samples above about 18000 end up flat at 32767.
        const double offset = 32767.0 * (0.45 + 0.02 * std::sin(kTwoPi * 0.2 * t));
        for (int side = 0; side < 2; ++side)
            samples[2 * i + side] = static_cast<std::int16_t>(
                std::lround(std::clamp(samples[2 * i + side] + offset, -32768.0, 32767.0)));
    }
    return samples;
}

} // namespace

// The switch has no default, so a compiler can warn when a new genre lacks a case. A value outside
// the listed ones gives a question mark.
std::string genreName(Genre genre) {
    switch (genre) {
    case Genre::LoudRock:
        return "loud rock";
    case Genre::QuietAmbient:
        return "quiet ambient";
    case Genre::Electronic:
        return "electronic";
    case Genre::Orchestral:
        return "orchestral";
    case Genre::DenseBright:
        return "dense bright";
    case Genre::LoudFullScale:
        return "loud full scale";
    case Genre::OffsetClipped:
        return "DC + clipping";
    case Genre::BandLimitedRock:
        return "rock from MP3";
    case Genre::OffsetPlateaus:
        return "DC + plateaus";
    }
    return "?";
}

// A new genre needs a case both here and in genreName. A value without one yields an empty vector,
// not an error.
std::vector<std::int16_t> renderGenre(Genre genre, int sampleRate, std::int64_t frameCount) {
    switch (genre) {
    case Genre::LoudRock:
        return renderLoudRock(sampleRate, frameCount);
    case Genre::QuietAmbient:
        return renderQuietAmbient(sampleRate, frameCount);
    case Genre::Electronic:
        return renderElectronic(sampleRate, frameCount);
    case Genre::Orchestral:
        return renderOrchestral(sampleRate, frameCount);
    case Genre::DenseBright:
        return renderDenseBright(sampleRate, frameCount);
    case Genre::LoudFullScale:
        return renderLoudFullScale(sampleRate, frameCount);
    case Genre::OffsetClipped:
        return renderOffsetClipped(sampleRate, frameCount);
    case Genre::BandLimitedRock:
        return renderBandLimitedRock(sampleRate, frameCount);
    case Genre::OffsetPlateaus:
        return renderOffsetPlateaus(sampleRate, frameCount);
    }
    return {};
}

} // namespace veltrane::bench
