#include "modules/audiere/src/FileSourceOpener.h"

#include "modules/audiere/src/FileRange.h"
#include "modules/audiere/src/FileSampleSource.h"
#include "modules/audiere/src/MpegDecoder.h"
#include "modules/audiere/src/SndfileDecoder.h"
#include "modules/audiere/src/StreamProbe.h"

#include <optional>
#include <vector>

namespace audiere_module {

namespace {

// Bytes examined for detection: more than several of the longest MPEG
// frames (2880 bytes) after the longest stretch of junk allowed.
constexpr std::size_t kProbeByteCount = 256 * 1024;
constexpr std::size_t kWaveHeaderByteCount = 64 * 1024;
// A file holding ID3v2 tag after tag is not audio.
constexpr int kMaximumTagCount = 16;
// Frames in a row that prove MPEG audio where the file starts with it, and
// where it starts after junk, which calls for stronger proof.
constexpr int kFramesAtStart = 4;
constexpr int kFramesAfterJunk = 8;
constexpr std::size_t kMaximumJunkByteCount = 64 * 1024;

audiere::SampleSource* openMpegSource(const FileRange& range) {
    auto open = [range]() -> std::unique_ptr<Decoder> { return MpegDecoder::open(range); };
    auto probe = open();
    return probe ? FileSampleSource::create(std::move(probe), open) : nullptr;
}

// Where MPEG audio starts in range, when a run of frames proves it.
std::optional<std::int64_t> findMpegAudio(const FileRange& range, std::int64_t offset,
                                          const MpegRunSearch& search) {
    const auto bytes = range.bytesAt(offset, kProbeByteCount);
    const auto start = findMpegFrameRun(bytes, range.byteLength() - offset, search);
    if (!start) {
        return std::nullopt;
    }
    return offset + static_cast<std::int64_t>(*start);
}

// The offset of the first byte after the leading ID3v2 tags and the zero
// padding that some taggers leave behind them.
std::int64_t skipTagsAndPadding(const FileRange& file) {
    std::int64_t offset = 0;
    for (int i = 0; i < kMaximumTagCount; ++i) {
        const std::int64_t tagLength = id3v2TagByteLength(file.bytesAt(offset, 10));
        if (tagLength == 0) {
            break;
        }
        offset += tagLength;
    }
    const auto bytes = file.bytesAt(offset, kProbeByteCount);
    std::size_t zeroCount = 0;
    while (zeroCount < bytes.size() && bytes[zeroCount] == 0) {
        ++zeroCount;
    }
    return offset + static_cast<std::int64_t>(zeroCount);
}

bool containerMatches(int containerFormat, audiere::FileFormat fileFormat) {
    switch (fileFormat) {
    case audiere::FF_AUTODETECT:
        return true;
    case audiere::FF_WAV:
        return containerFormat == SF_FORMAT_WAV || containerFormat == SF_FORMAT_WAVEX ||
               containerFormat == SF_FORMAT_RF64 || containerFormat == SF_FORMAT_W64;
    case audiere::FF_OGG:
        return containerFormat == SF_FORMAT_OGG;
    case audiere::FF_FLAC:
        return containerFormat == SF_FORMAT_FLAC;
    case audiere::FF_AIFF:
        return containerFormat == SF_FORMAT_AIFF;
    default:
        return false;
    }
}

audiere::SampleSource* openSndfileSource(const FileRange& file, audiere::FileFormat fileFormat) {
    auto probe = SndfileDecoder::open(file);
    if (!probe || !containerMatches(probe->containerFormat(), fileFormat)) {
        return nullptr;
    }
    auto open = [file]() -> std::unique_ptr<Decoder> { return SndfileDecoder::open(file); };
    return FileSampleSource::create(std::move(probe), open);
}

bool startsWithId3(const std::vector<std::uint8_t>& bytes) {
    return bytes.size() >= 3 && bytes[0] == 'I' && bytes[1] == 'D' && bytes[2] == '3';
}

bool mayBeMpeg(audiere::FileFormat fileFormat) {
    return fileFormat == audiere::FF_AUTODETECT || fileFormat == audiere::FF_MP3;
}

bool mayBeSndfile(audiere::FileFormat fileFormat) {
    return fileFormat == audiere::FF_AUTODETECT || fileFormat == audiere::FF_WAV ||
           fileFormat == audiere::FF_OGG || fileFormat == audiere::FF_FLAC ||
           fileFormat == audiere::FF_AIFF;
}

} // namespace

audiere::SampleSource* openFileSource(const char* path, audiere::FileFormat fileFormat) {
    if (path == nullptr) {
        return nullptr;
    }
    auto openFile = OpenFile::openForReading(path);
    if (!openFile || openFile->byteLength() == 0) {
        return nullptr;
    }
    const FileRange file(openFile, 0, openFile->byteLength());
    const std::int64_t audioStart = skipTagsAndPadding(file);
    // What follows the leading tags and zero padding: what libsndfile is
    // handed below, so a WAVE header is looked for there too.
    const FileRange content = file.tail(audioStart);

    // MPEG audio in a WAVE file: libsndfile would decode it through a
    // libmpg123 of its own that prints to stderr.
    if (const auto data =
            findWaveMpegData(content.bytesAt(0, kWaveHeaderByteCount), content.byteLength())) {
        if (fileFormat != audiere::FF_AUTODETECT && fileFormat != audiere::FF_WAV &&
            fileFormat != audiere::FF_MP3) {
            return nullptr;
        }
        const FileRange payload = content.slice(data->offset, data->byteLength);
        const auto start = findMpegAudio(payload, 0, {0, kFramesAtStart});
        return start ? openMpegSource(payload.tail(*start)) : nullptr;
    }

    if (mayBeMpeg(fileFormat)) {
        if (const auto start = findMpegAudio(file, audioStart, {0, kFramesAtStart})) {
            return openMpegSource(file.tail(*start));
        }
    }
    // What starts like MPEG audio but is none would reach libsndfile's own
    // MPEG decoder, which is noisy and only estimates lengths.
    if (startsWithMpegSync(file.bytesAt(audioStart, 2))) {
        return nullptr;
    }
    // libsndfile gets what follows the tags: an ID3v2 tag it sees sends it
    // to its own MPEG decoder whatever follows, which prints to stderr.
    if (mayBeSndfile(fileFormat) && !startsWithId3(file.bytesAt(audioStart, 3))) {
        if (auto* source = openSndfileSource(content, fileFormat)) {
            return source;
        }
    }
    // Last, MPEG audio behind junk that no other format claims.
    if (mayBeMpeg(fileFormat)) {
        if (const auto start =
                findMpegAudio(file, audioStart, {kMaximumJunkByteCount, kFramesAfterJunk})) {
            return openMpegSource(file.tail(*start));
        }
    }
    return nullptr;
}

} // namespace audiere_module
