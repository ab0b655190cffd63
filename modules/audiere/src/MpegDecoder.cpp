#include "MpegDecoder.h"

#include <cstdio>

namespace audiere_module {

namespace {

mpg123_ssize_t rangeRead(void* range, void* destination, size_t byteCount) {
    return static_cast<FileRange*>(range)->read(destination, static_cast<std::int64_t>(byteCount));
}

off_t rangeSeek(void* range, off_t offset, int whence) {
    return static_cast<FileRange*>(range)->seek(offset, whence);
}

// libmpg123 1.27 and later need no global set-up; older ones do, once.
void initialiseLibraryOnce() {
    [[maybe_unused]] static const int result = mpg123_init();
}

} // namespace

void MpegDecoder::HandleDeleter::operator()(mpg123_handle* handle) const {
    mpg123_close(handle);
    mpg123_delete(handle);
}

std::unique_ptr<MpegDecoder> MpegDecoder::open(FileRange range) {
    initialiseLibraryOnce();
    auto decoder = std::make_unique<MpegDecoder>(PrivateTag{}, std::move(range));
    int error = MPG123_OK;
    decoder->handle_.reset(mpg123_new(nullptr, &error));
    mpg123_handle* handle = decoder->handle_.get();
    if (handle == nullptr) {
        return nullptr;
    }
    // Quiet: libmpg123 otherwise reports every resync on stderr. No
    // resampling: the stream's own rate is what the caller gets.
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0.0);
    mpg123_param(handle, MPG123_REMOVE_FLAGS, MPG123_AUTO_RESAMPLE, 0.0);
    if (mpg123_replace_reader_handle(handle, rangeRead, rangeSeek, nullptr) != MPG123_OK ||
        mpg123_open_handle(handle, &decoder->range_) != MPG123_OK) {
        return nullptr;
    }
    long sampleRate = 0;
    int channelCount = 0;
    int encoding = 0;
    if (mpg123_getformat(handle, &sampleRate, &channelCount, &encoding) != MPG123_OK ||
        sampleRate <= 0 || channelCount < 1) {
        return nullptr;
    }
    // One fixed output format: a stream that switches between mono and
    // stereo midway is mixed or spread to the first frame's channel count.
    if (mpg123_format_none(handle) != MPG123_OK ||
        mpg123_format(handle, sampleRate, channelCount == 1 ? MPG123_MONO : MPG123_STEREO,
                      MPG123_ENC_SIGNED_16) != MPG123_OK) {
        return nullptr;
    }
    // Walking all frame headers gives the exact length (the Xing header or
    // the file size alone give only an estimate) and a seek index.
    if (mpg123_scan(handle) != MPG123_OK) {
        return nullptr;
    }
    const off_t length = mpg123_length(handle);
    if (length > 0) {
        decoder->claimedFrameCount_ = length;
    }
    decoder->format_ = {channelCount, static_cast<int>(sampleRate), audiere::SF_S16};
    return decoder;
}

std::int64_t MpegDecoder::decode(std::int64_t frameCount, void* destination) {
    const auto bytesPerFrame = static_cast<std::int64_t>(format_.channelCount) * 2;
    auto* bytes = static_cast<unsigned char*>(destination);
    std::int64_t deliveredBytes = 0;
    const std::int64_t wantedBytes = frameCount * bytesPerFrame;
    while (deliveredBytes < wantedBytes) {
        size_t count = 0;
        const int result = mpg123_read(handle_.get(), bytes + deliveredBytes,
                                       static_cast<size_t>(wantedBytes - deliveredBytes), &count);
        deliveredBytes += static_cast<std::int64_t>(count);
        if (result == MPG123_NEW_FORMAT) {
            continue;
        }
        if (result != MPG123_OK || count == 0) {
            break; // the end, or nothing decodable beyond this point
        }
    }
    return deliveredBytes / bytesPerFrame;
}

bool MpegDecoder::seek(std::int64_t frame) {
    return mpg123_seek(handle_.get(), static_cast<off_t>(frame), SEEK_SET) == frame;
}

} // namespace audiere_module
