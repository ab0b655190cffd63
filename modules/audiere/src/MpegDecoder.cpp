#include "modules/audiere/src/MpegDecoder.h"

namespace audiere_module {

namespace {

// libmpg123 1.27 and later need no global set-up; older ones do, once.
void initialiseLibraryOnce() {
    [[maybe_unused]] static const int result = mpg123_init();
}

// Reads in a row that give nothing without asking for input: a library
// that does so is stuck, and the stream ends there.
constexpr int kMostIdleReads = 64;

} // namespace

void MpegDecoder::HandleDeleter::operator()(mpg123_handle* handle) const {
    mpg123_delete(handle);
}

std::unique_ptr<MpegDecoder> MpegDecoder::open(FileRange range) {
    initialiseLibraryOnce();
    auto decoder = std::make_unique<MpegDecoder>(PrivateTag{}, std::move(range));
    const auto& header = decoder->frames_.streamHeader();
    if (!header) {
        return nullptr;
    }
    decoder->format_ = {header->channelCount, header->sampleRate, audiere::SF_S16};
    if (!decoder->startLibrary()) {
        return nullptr;
    }
    return decoder;
}

bool MpegDecoder::startLibrary() {
    int error = MPG123_OK;
    handle_.reset(mpg123_new(nullptr, &error));
    mpg123_handle* handle = handle_.get();
    if (handle == nullptr) {
        return false;
    }
    // Quiet: libmpg123 otherwise reports damage on stderr. No resampling
    // and one output format: the first frame's, which every frame fed has.
    return mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0.0) ==
               MPG123_OK &&
           mpg123_param(handle, MPG123_REMOVE_FLAGS, MPG123_AUTO_RESAMPLE, 0.0) == MPG123_OK &&
           mpg123_format_none(handle) == MPG123_OK &&
           mpg123_format(handle, format_.sampleRate,
                         format_.channelCount == 1 ? MPG123_MONO : MPG123_STEREO,
                         MPG123_ENC_SIGNED_16) == MPG123_OK &&
           mpg123_open_feed(handle) == MPG123_OK;
}

bool MpegDecoder::outputIsOurFormat() {
    long sampleRate = 0;
    int channelCount = 0;
    int encoding = 0;
    return mpg123_getformat(handle_.get(), &sampleRate, &channelCount, &encoding) == MPG123_OK &&
           sampleRate == format_.sampleRate && channelCount == format_.channelCount &&
           encoding == MPG123_ENC_SIGNED_16;
}

std::int64_t MpegDecoder::decode(std::int64_t frameCount, void* destination) {
    const auto bytesPerFrame = static_cast<std::int64_t>(format_.channelCount) * 2;
    auto* bytes = static_cast<unsigned char*>(destination);
    std::int64_t deliveredBytes = 0;
    const std::int64_t wantedBytes = frameCount * bytesPerFrame;
    int idleReads = 0;
    while (deliveredBytes < wantedBytes && !ended_) {
        size_t count = 0;
        const int result = mpg123_read(handle_.get(), bytes + deliveredBytes,
                                       static_cast<size_t>(wantedBytes - deliveredBytes), &count);
        deliveredBytes += static_cast<std::int64_t>(count);
        if (result == MPG123_NEED_MORE) {
            const auto frame = frames_.next();
            ended_ = frame.empty() ||
                     mpg123_feed(handle_.get(), frame.data(), frame.size()) != MPG123_OK;
        } else if (result == MPG123_NEW_FORMAT) {
            ended_ = !outputIsOurFormat();
        } else if (result == MPG123_DONE) {
            ended_ = true;
        } else if (result != MPG123_OK) {
            // The library refused a frame that looked whole: that frame is
            // lost, and a fresh handle goes on from the next one.
            ended_ = !startLibrary();
        } else {
            idleReads = count > 0 ? 0 : idleReads + 1;
            ended_ = idleReads > kMostIdleReads;
        }
    }
    return deliveredBytes / bytesPerFrame;
}

} // namespace audiere_module
