/*
 * Turns a decoder into a sample source with a fixed length. create() measures the stream with one
 * decoder, drops it and reads with a second one; read() hands the work to readOnce(), which keeps
 * the promised length by padding with silence. position_ is what the caller sees and
 * decoderPosition_ what the decoder has really delivered; the two agree except after the decoder
 * has run dry or could not be opened. setPosition() brings them together again by seeking, by
 * decoding forward or by starting over with a new decoder.
 */
#include "modules/audiere/src/FileSampleSource.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace audiere_module {

namespace {

// Frames decoded to confirm a claimed length: a fraction of a second, enough
// to cross the last frames of every codec.
constexpr std::int64_t kTailFrameCount = 8192;
constexpr std::int64_t kCountingChunkFrameCount = 4096;
// Positions and lengths are int in the source's interface, so counting stops here and the cast in
// create() cannot overflow.
constexpr std::int64_t kLargestLength = INT_MAX;
constexpr std::int64_t kSkipChunkFrameCount = 4096;

// Frames left from the decoder's position to the end, decoded and dropped.
std::int64_t countRemainingFrames(Decoder& decoder, std::int64_t limit) {
    const StreamFormat format = decoder.format();
    const std::size_t bytesPerFrame = static_cast<std::size_t>(format.channelCount) *
                                      (format.sampleFormat == audiere::SF_U8 ? 1 : 2);
    std::vector<unsigned char> scratch(static_cast<std::size_t>(kCountingChunkFrameCount) *
                                       bytesPerFrame);
    std::int64_t total = 0;
    while (total < limit) {
        const std::int64_t count =
            decoder.decode(std::min(kCountingChunkFrameCount, limit - total), scratch.data());
        if (count <= 0) {
            break;
        }
        total += count;
    }
    return total;
}

std::string describe(const StreamFormat& format) {
    return std::to_string(format.sampleRate) + " Hz, " + std::to_string(format.channelCount) +
           " channel(s)";
}

// "m:ss.mmm" of a frame position at rate.
std::string timeOf(std::int64_t frame, int rate) {
    // Whole milliseconds, rounded down; rate must not be zero. Frame 3000000 at 44100 Hz gives
    // 68027 ms, printed as 1:08.027.
    const std::int64_t milliseconds = frame * 1000 / rate;
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld.%03lld",
                  static_cast<long long>(milliseconds / 60000),
                  static_cast<long long>(milliseconds / 1000 % 60),
                  static_cast<long long>(milliseconds % 1000));
    return text;
}

} // namespace

std::string formatChangeWarning(const StreamFormat& format,
                                const std::vector<FormatChange>& changes) {
    if (changes.empty()) {
        return {};
    }
    const FormatChange& first = changes.front();
    std::string text = "The audio changes to " + describe(first.format) + " at " +
                       timeOf(first.frame, format.sampleRate);
    if (changes.size() > 1) {
        text += " (and " + std::to_string(changes.size() - 1) + " more time(s) after that)";
    }
    return text + "; it is converted to " + describe(format) + ", the format it starts in.";
}

std::int64_t measureFrameCount(std::unique_ptr<Decoder>& probe, const DecoderFactory& openDecoder) {
    const auto claimed = probe->claimedFrameCount();
    if (claimed && *claimed > 0 && probe->seeksExactly()) {
        // Beyond the largest length only whether there is more matters.
        const std::int64_t target = std::min(*claimed, kLargestLength);
        // A claim of 100000 frames seeks to 91808 and counts from there. If 8000 frames follow,
        // the length is 99808; if the claim was too low, counting runs on past it, since the limit
        // is kLargestLength and not the claim.
        const std::int64_t tailStart = std::max<std::int64_t>(0, target - kTailFrameCount);
        if (probe->seek(tailStart)) {
            const std::int64_t tailCount = countRemainingFrames(*probe, kLargestLength - tailStart);
            // Nothing after a seek that succeeded means the stream ends
            // before tailStart: the file is cut off, the claim is wrong.
            if (tailCount > 0 || tailStart == 0) {
                return tailStart + tailCount;
            }
        }
        // The seek may have moved the old probe, so the full count needs a new one. If that cannot
        // be opened, probe is null, the result is 0 and create() returns null.
        probe = openDecoder();
    }
    return probe ? countRemainingFrames(*probe, kLargestLength) : 0;
}

FileSampleSource* FileSampleSource::create(std::unique_ptr<Decoder> probe,
                                           DecoderFactory openDecoder) {
    const std::int64_t frameCount = measureFrameCount(probe, openDecoder);
    // The probe has decoded the whole stream and met every change on the way.
    const std::string warning =
        probe ? formatChangeWarning(probe->format(), probe->formatChanges()) : std::string();
    probe.reset();
    if (frameCount <= 0) {
        return nullptr;
    }
    // Read with a fresh decoder: the frames then come as the measuring
    // decoder delivered them.
    std::unique_ptr<Decoder> reader = openDecoder();
    if (!reader) {
        return nullptr;
    }
    auto source = std::make_unique<FileSampleSource>(
        PrivateTag{}, std::move(reader), std::move(openDecoder), static_cast<int>(frameCount));
    if (!warning.empty()) {
        source->addTag(kWarningTagKey, warning, kDecoderTagType);
    }
    return source.release();
}

// decoder must not be null. format_ is read from decoder_, not from the parameter, which is
// already moved from; this works because decoder_ is declared before format_ in the class.
FileSampleSource::FileSampleSource(PrivateTag, std::unique_ptr<Decoder> decoder,
                                   DecoderFactory openDecoder, int frameCount)
    : decoder_(std::move(decoder)), openDecoder_(std::move(openDecoder)),
      format_(decoder_->format()),
      bytesPerFrame_(format_.channelCount * (format_.sampleFormat == audiere::SF_U8 ? 1 : 2)),
      frameCount_(frameCount) {}

void FileSampleSource::getFormat(int& channel_count, int& sample_rate,
                                 audiere::SampleFormat& sample_format) {
    channel_count = format_.channelCount;
    sample_rate = format_.sampleRate;
    sample_format = format_.sampleFormat;
}

int FileSampleSource::read(int frame_count, void* buffer) {
    if (frame_count <= 0 || buffer == nullptr) {
        return 0;
    }
    auto* destination = static_cast<unsigned char*>(buffer);
    int delivered = 0;
    while (delivered < frame_count) {
        // Checked before reading, so a read that stops exactly at the end does not rewind until
        // more is asked for. With 1000 frames, position 900 and repeat on, a request for 300 takes
        // 100, resets and takes 200. create() refuses an empty stream, so the loop moves on after
        // a reset.
        if (position_ >= frameCount_) {
            if (!repeats()) {
                break;
            }
            reset();
        }
        delivered += readOnce(frame_count - delivered,
                              destination + static_cast<std::size_t>(delivered) * bytesPerFrame_);
    }
    return delivered;
}

int FileSampleSource::readOnce(int frameCount, unsigned char* destination) {
    const int wanted = std::min(frameCount, frameCount_ - position_);
    // Once exhausted, decoder_ is not touched, as it may be null then.
    const std::int64_t decoded = decoderExhausted_ ? 0 : decoder_->decode(wanted, destination);
    decoderPosition_ += decoded;
    if (decoded < wanted) {
        decoderExhausted_ = true;
        // 128 is the midpoint of unsigned 8-bit samples; signed ones rest at 0.
        const int silence = format_.sampleFormat == audiere::SF_U8 ? 128 : 0;
        std::memset(destination + static_cast<std::size_t>(decoded) * bytesPerFrame_, silence,
                    static_cast<std::size_t>(wanted - decoded) * bytesPerFrame_);
    }
    position_ += wanted;
    return wanted;
}

void FileSampleSource::setPosition(int position) {
    position = std::clamp(position, 0, frameCount_);
    // After running dry the decoder lags behind position_, so an equal position proves nothing and
    // the work below is still done.
    if (position == position_ && !decoderExhausted_) {
        return;
    }
    position_ = position;
    decoderExhausted_ = false;
    if (decoder_ && decoder_->seeksExactly()) {
        if (decoder_->seek(position)) {
            decoderPosition_ = position;
            return;
        }
        decoder_.reset(); // its state after a failed seek is unknown
    }
    // Without exact seeking, a decoder at 5000 reaches 8000 by dropping 3000 frames, while 2000
    // lies behind it and needs a new decoder that drops the first 2000.
    if (!decoder_ || position < decoderPosition_) {
        decoder_ = openDecoder_();
        decoderPosition_ = 0;
    }
    skipTo(position);
}

void FileSampleSource::skipTo(std::int64_t frame) {
    // No decoder could be opened: marking it exhausted makes readOnce() deliver silence instead of
    // calling through a null pointer.
    if (!decoder_) {
        decoderExhausted_ = true;
        return;
    }
    std::vector<unsigned char> scratch(static_cast<std::size_t>(kSkipChunkFrameCount) *
                                       static_cast<std::size_t>(bytesPerFrame_));
    while (decoderPosition_ < frame) {
        const std::int64_t count = decoder_->decode(
            std::min(kSkipChunkFrameCount, frame - decoderPosition_), scratch.data());
        if (count <= 0) {
            decoderExhausted_ = true;
            return;
        }
        decoderPosition_ += count;
    }
}

} // namespace audiere_module
