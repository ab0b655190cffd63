/*
 * Converts 16-bit audio in two steps: first the channel count, then the sample rate, each skipped
 * when both formats agree on it. convert() mixes into mixed_ and passes the result either straight
 * to the output or to resample(), which runs soxr in rounds. The resampler carries its state from
 * one call to the next, so the pieces of a stream must come in order, with flush() once after the
 * last.
 */
#include "modules/audiere/src/StreamConverter.h"

#include <soxr.h>

#include <algorithm>
#include <new>

namespace audiere_module {

namespace {

// Output frames the resampler is given room for at a time.
constexpr std::size_t kOutputFrameCount = 8192;

} // namespace

std::unique_ptr<StreamConverter> StreamConverter::create(const StreamFormat& from,
                                                         const StreamFormat& to) {
    auto converter = std::make_unique<StreamConverter>(PrivateTag{}, from, to);
    if (from.sampleRate != to.sampleRate) {
        // No dither: two decoders over one file deliver the same frames.
        soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
        io.flags |= SOXR_NO_DITHER;
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        soxr_error_t error = nullptr;
        // Mixing comes before resampling, so the resampler and its buffer are set up for the
        // target's channel count.
        converter->resampler_ =
            soxr_create(from.sampleRate, to.sampleRate, static_cast<unsigned>(to.channelCount),
                        &error, &io, &quality, nullptr);
        if (error != nullptr || converter->resampler_ == nullptr) {
            return nullptr;
        }
        converter->resampled_.resize(kOutputFrameCount * static_cast<std::size_t>(to.channelCount));
    }
    return converter;
}

StreamConverter::StreamConverter(PrivateTag, const StreamFormat& from, const StreamFormat& to)
    : from_(from), to_(to) {}

StreamConverter::~StreamConverter() {
    // resampler_ is null when the rates agree or the setup failed; soxr_delete() accepts that.
    soxr_delete(resampler_);
}

bool StreamConverter::convert(const std::int16_t* samples, std::size_t frameCount,
                              std::vector<std::int16_t>& output) {
    try {
        const std::int16_t* input = samples;
        // With 1 or 2 channels on either side, different counts leave two cases: mono to stereo,
        // or stereo to mono.
        if (from_.channelCount != to_.channelCount) {
            mixed_.resize(frameCount * static_cast<std::size_t>(to_.channelCount));
            for (std::size_t frame = 0; frame < frameCount; ++frame) {
                if (to_.channelCount == 2) {
                    mixed_[2 * frame] = mixed_[2 * frame + 1] = samples[frame];
                } else {
                    // The mean, rounded down: the same on every system.
                    const int sum = samples[2 * frame] + samples[2 * frame + 1];
                    // The sum is an int, so two samples of 30000 add up to 60000 without overflow.
                    // The shift rounds towards minus infinity: a sum of 3 gives 1, a sum of -3
                    // gives -2.
                    mixed_[frame] = static_cast<std::int16_t>(sum >> 1);
                }
            }
            input = mixed_.data();
        }
        if (resampler_ == nullptr) {
            output.insert(output.end(), input,
                          input + frameCount * static_cast<std::size_t>(to_.channelCount));
            return true;
        }
        return resample(input, frameCount, output);
    } catch (const std::bad_alloc&) {
        // No exception leaves convert() or flush(). Whatever earlier rounds appended to output
        // stays there after a failure.
        return false;
    }
}

bool StreamConverter::flush(std::vector<std::int16_t>& output) {
    try {
        return resampler_ == nullptr || resample(nullptr, 0, output);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// A null input tells soxr that the stream has ended, which makes it release its tail; convert()
// must therefore pass a real pointer.
bool StreamConverter::resample(const std::int16_t* input, std::size_t frameCount,
                               std::vector<std::int16_t>& output) {
    const auto channelCount = static_cast<std::size_t>(to_.channelCount);
    for (;;) {
        std::size_t taken = 0;
        std::size_t made = 0;
        if (soxr_process(resampler_, input, frameCount, &taken, resampled_.data(),
                         kOutputFrameCount, &made) != nullptr) {
            return false;
        }
        output.insert(output.end(), resampled_.data(), resampled_.data() + made * channelCount);
        // After the last frame is taken, input is still not null, so a further round with 0 frames
        // fetches waiting output without ending the stream.
        if (input != nullptr) {
            input += taken * channelCount;
            frameCount -= taken;
        }
        // Done once the input is taken and the room was not filled: nothing
        // more comes out until more goes in (or, flushing, ever).
        if (frameCount == 0 && made < kOutputFrameCount) {
            return true;
        }
        // Only reached with input left over or a full output buffer; without this exit, a stalled
        // resampler would keep the loop running forever.
        if (taken == 0 && made == 0) {
            return false; // a resampler that neither takes nor gives
        }
    }
}

} // namespace audiere_module
