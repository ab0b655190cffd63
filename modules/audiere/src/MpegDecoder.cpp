/*
 * Decodes MPEG audio to 16-bit samples by giving libmpg123 one checked frame whenever it asks for
 * input. decode() first drains pending_, then reads the library: straight into the caller's buffer
 * while there is no converter, otherwise through decoded_ and the converter into pending_.
 * readLibrary() raises frameWanted_, and feedNextFrame() may then swap handle and converter, so
 * the bytes just read must be counted or converted before it runs. Once ended_ is set, the library
 * is read no more, but what is pending is still delivered.
 */
#include "modules/audiere/src/MpegDecoder.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace audiere_module {

namespace {

// libmpg123 1.27 and later need no global set-up; older ones do, once.
void initialiseLibraryOnce() {
    [[maybe_unused]] static const int result = mpg123_init();
}

// Reads in a row that give nothing without asking for input: a library
// that does so is stuck, and the stream ends there.
constexpr int kMostIdleReads = 64;

// Frames decoded at a time where the output is converted.
constexpr std::size_t kConvertedFrameCount = 4096;

StreamFormat formatOf(const MpegFrameHeader& header) {
    return {header.channelCount, header.sampleRate, audiere::SF_S16};
}

} // namespace

void MpegDecoder::HandleDeleter::operator()(mpg123_handle* handle) const {
    mpg123_delete(handle);
}

// format_ and segment_ must be set before startLibrary(), which configures the handle from
// segment_. No audio is decoded here; the first frame is fed when the first read asks for it.
std::unique_ptr<MpegDecoder> MpegDecoder::open(FileRange range) {
    initialiseLibraryOnce();
    auto decoder = std::make_unique<MpegDecoder>(PrivateTag{}, std::move(range));
    const auto& header = decoder->frames_.streamHeader();
    if (!header) {
        return nullptr;
    }
    decoder->format_ = formatOf(*header);
    decoder->segment_ = decoder->format_;
    if (!decoder->startLibrary()) {
        return nullptr;
    }
    return decoder;
}

bool MpegDecoder::startLibrary() {
    int error = MPG123_OK;
    // Replacing the handle drops whatever the old one still held, so a new stream, or the frame
    // after a refused one, meets a decoder with no earlier state.
    handle_.reset(mpg123_new(nullptr, &error));
    mpg123_handle* handle = handle_.get();
    if (handle == nullptr) {
        return false;
    }
    // Quiet: libmpg123 otherwise reports damage on stderr. No resampling
    // and one output format: that of the frames fed, which all share it.
    return mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0.0) ==
               MPG123_OK &&
           mpg123_param(handle, MPG123_REMOVE_FLAGS, MPG123_AUTO_RESAMPLE, 0.0) == MPG123_OK &&
           mpg123_format_none(handle) == MPG123_OK &&
           mpg123_format(handle, segment_.sampleRate,
                         segment_.channelCount == 1 ? MPG123_MONO : MPG123_STEREO,
                         MPG123_ENC_SIGNED_16) == MPG123_OK &&
           mpg123_open_feed(handle) == MPG123_OK;
}

// A new handle reports MPG123_NEW_FORMAT before its first samples even when the format is the one
// asked for, so readLibrary() ends the stream on that result only if this check fails.
bool MpegDecoder::outputIsSegmentFormat() {
    long sampleRate = 0;
    int channelCount = 0;
    int encoding = 0;
    return mpg123_getformat(handle_.get(), &sampleRate, &channelCount, &encoding) == MPG123_OK &&
           sampleRate == segment_.sampleRate && channelCount == segment_.channelCount &&
           encoding == MPG123_ENC_SIGNED_16;
}

// The order matters: the flush puts the old segment's last frames into pending_, so that
// producedFrames() places the change after them, and segment_ must be new before startLibrary()
// reads it. Going from 44100 to 48000 Hz and back, a converter exists just for the middle part.
bool MpegDecoder::changeSegment(const StreamFormat& next) {
    if (converter_ && !converter_->flush(pending_)) {
        return false;
    }
    changes_.push_back({producedFrames(), next});
    segment_ = next;
    converter_.reset();
    if (next != format_) {
        converter_ = StreamConverter::create(next, format_);
        if (!converter_) {
            return false;
        }
    }
    return startLibrary();
}

std::int64_t MpegDecoder::producedFrames() const {
    // pending_ holds samples, not frames: with 1000 frames delivered, 600 stereo samples in
    // pending_ and pendingStart_ at 200, (600 - 200) / 2 gives 200 frames and a result of 1200.
    const std::size_t pendingFrames =
        (pending_.size() - pendingStart_) / static_cast<std::size_t>(format_.channelCount);
    return deliveredFrames_ + static_cast<std::int64_t>(pendingFrames);
}

std::size_t MpegDecoder::readLibrary(unsigned char* destination, std::size_t byteCount) {
    size_t count = 0;
    const int result = mpg123_read(handle_.get(), destination, byteCount, &count);
    if (result == MPG123_NEED_MORE) {
        frameWanted_ = true;
    } else if (result == MPG123_NEW_FORMAT) {
        ended_ = !outputIsSegmentFormat();
    } else if (result == MPG123_DONE) {
        ended_ = true;
    } else if (result != MPG123_OK) {
        // The library refused a frame that looked whole: that frame is
        // lost, and a fresh handle goes on from the next one.
        ended_ = !startLibrary();
    } else {
        // An MPG123_OK read without bytes counts as idle, and one with bytes clears the count; the
        // stream ends when it reaches 65.
        idleReads_ = count > 0 ? 0 : idleReads_ + 1;
        ended_ = idleReads_ > kMostIdleReads;
    }
    return count;
}

void MpegDecoder::feedNextFrame() {
    frameWanted_ = false;
    const auto frame = frames_.next();
    if (frame.empty()) {
        ended_ = true;
        return;
    }
    const StreamFormat next = formatOf(frames_.currentHeader());
    // changeSegment() runs first so that the frame goes to the new handle; if it fails, the feed
    // is skipped, as handle_ may be null.
    ended_ = (next != segment_ && !changeSegment(next)) ||
             mpg123_feed(handle_.get(), frame.data(), frame.size()) != MPG123_OK;
}

std::int64_t MpegDecoder::takePending(std::int64_t frameCount, unsigned char* destination) {
    const auto channelCount = static_cast<std::size_t>(format_.channelCount);
    const std::size_t available = (pending_.size() - pendingStart_) / channelCount;
    const std::size_t taken = std::min(available, static_cast<std::size_t>(frameCount));
    if (taken > 0) { // an empty vector's data() may be null, which memcpy may not take
        std::memcpy(destination, pending_.data() + pendingStart_, taken * channelCount * 2);
    }
    pendingStart_ += taken * channelCount;
    deliveredFrames_ += static_cast<std::int64_t>(taken);
    if (pendingStart_ == pending_.size()) {
        pending_.clear();
        pendingStart_ = 0;
    }
    return static_cast<std::int64_t>(taken);
}

bool MpegDecoder::convertMore() {
    if (ended_) {
        // The first call after the end flushes the converter, which may still hold the last
        // frames; later calls return false.
        const bool flushed = converterFlushed_;
        converterFlushed_ = true;
        return !flushed && converter_->flush(pending_);
    }
    const auto channelCount = static_cast<std::size_t>(segment_.channelCount);
    decoded_.resize(kConvertedFrameCount * channelCount);
    const std::size_t count =
        readLibrary(reinterpret_cast<unsigned char*>(decoded_.data()), decoded_.size() * 2);
    const std::size_t frameCount = count / (channelCount * 2);
    // Conversion comes before feedNextFrame(), which may replace or remove the converter these
    // samples belong to.
    if (frameCount > 0 && !converter_->convert(decoded_.data(), frameCount, pending_)) {
        ended_ = true;
        return false;
    }
    if (frameWanted_) {
        feedNextFrame();
    }
    return true;
}

std::int64_t MpegDecoder::decode(std::int64_t frameCount, void* destination) {
    const auto bytesPerFrame = static_cast<std::int64_t>(format_.channelCount) * 2;
    auto* bytes = static_cast<unsigned char*>(destination);
    std::int64_t delivered = 0;
    try {
        while (delivered < frameCount) {
            delivered += takePending(frameCount - delivered, bytes + delivered * bytesPerFrame);
            if (delivered == frameCount) {
                break;
            }
            if (converter_) {
                // A false result can still leave frames in pending_; the loop then goes round
                // again to take them.
                if (!convertMore() && pending_.empty()) {
                    break;
                }
                continue;
            }
            if (ended_) {
                break;
            }
            const std::size_t count =
                readLibrary(bytes + delivered * bytesPerFrame,
                            static_cast<std::size_t>((frameCount - delivered) * bytesPerFrame));
            const std::int64_t frames = static_cast<std::int64_t>(count) / bytesPerFrame;
            delivered += frames;
            // Counted before feedNextFrame(), which may use producedFrames() to place a format
            // change.
            deliveredFrames_ += frames;
            if (frameWanted_) {
                feedNextFrame();
            }
        }
    } catch (const std::bad_alloc&) {
        ended_ = true; // what was decoded is delivered; the stream ends here
    }
    // Fewer than frameCount frames means that the stream has ended.
    return delivered;
}

} // namespace audiere_module
