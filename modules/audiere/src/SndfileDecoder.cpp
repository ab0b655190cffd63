/*
 * Decodes audio through libsndfile, which pulls its bytes from a FileRange by way of callbacks.
 * open() checks what the library reports, picks a route by sample subtype and sizes the scratch
 * buffer of that route; format() and decode() both depend on the route from then on. decode()
 * either lets libsndfile write into the caller's buffer or goes through decodeThroughScratch(),
 * which reads a chunk, converts it and repeats. Decoding and seeking share the read position of
 * the one libsndfile handle, so decode() goes on from wherever the last decode() or seek() left
 * it.
 */
#include "modules/audiere/src/SndfileDecoder.h"

#include "modules/audiere/src/SampleConversion.h"

#include <algorithm>

namespace audiere_module {

namespace {

constexpr int kMaximumChannelCount = 256;
// Samples converted per libsndfile call: large enough that the call overhead
// vanishes, small enough to stay in cache.
constexpr std::size_t kScratchSampleCount = 16384;

// The untyped pointer in these callbacks is the one open() hands to sf_open_virtual(); the casts
// hold only while that is a FileRange.
sf_count_t rangeLength(void* range) {
    return static_cast<FileRange*>(range)->byteLength();
}
sf_count_t rangeSeek(sf_count_t offset, int whence, void* range) {
    return static_cast<FileRange*>(range)->seek(offset, whence);
}
sf_count_t rangeRead(void* destination, sf_count_t byteCount, void* range) {
    return static_cast<FileRange*>(range)->read(destination, byteCount);
}
// Handles are opened with SFM_READ, so this only fills its place in the table.
sf_count_t rangeWrite(const void*, sf_count_t, void*) {
    return 0;
}
sf_count_t rangeTell(void* range) {
    return static_cast<FileRange*>(range)->position();
}

// One table serves all decoders, since it holds no state: the range comes in as an argument. The
// entries must keep the field order of SF_VIRTUAL_IO.
SF_VIRTUAL_IO rangeIo{rangeLength, rangeSeek, rangeRead, rangeWrite, rangeTell};

// MPEG audio can sit inside another container such as WAVE, so open() tests the subtype as well as
// the container type.
bool isMpegSubtype(int subtype) {
    return subtype == SF_FORMAT_MPEG_LAYER_I || subtype == SF_FORMAT_MPEG_LAYER_II ||
           subtype == SF_FORMAT_MPEG_LAYER_III;
}

} // namespace

std::unique_ptr<SndfileDecoder> SndfileDecoder::open(FileRange range) {
    // The decoder is on the heap before the file is opened because libsndfile keeps the address of
    // range_ for its callbacks, so range_ must not move afterwards. Its declaration before file_
    // matters too: members are destroyed in reverse, so the handle closes while the range still
    // exists.
    auto decoder = std::make_unique<SndfileDecoder>(PrivateTag{}, std::move(range));
    decoder->file_.reset(sf_open_virtual(&rangeIo, SFM_READ, &decoder->info_, &decoder->range_));
    const SF_INFO& info = decoder->info_;
    const int subtype = info.format & SF_FORMAT_SUBMASK;
    // At least one channel is also what keeps the divisions by the channel count, here and in
    // decodeThroughScratch(), from dividing by zero.
    if (!decoder->file_ || info.channels < 1 || info.channels > kMaximumChannelCount ||
        info.samplerate < 1 || (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG ||
        isMpegSubtype(subtype)) {
        return nullptr;
    }
    decoder->route_ = routeFor(subtype);
    // Allocated here, so that decoding never allocates (and never throws).
    const std::size_t scratchSampleCount =
        std::max<std::size_t>(1, kScratchSampleCount / static_cast<std::size_t>(info.channels)) *
        static_cast<std::size_t>(info.channels);
    // The scratch size is a whole number of frames: 6 channels give 16384 / 6 = 2730 frames, so
    // 16380 samples. Only the buffer of the chosen route gets memory.
    switch (decoder->route_) {
    case SampleRoute::Direct16:
        break;
    case SampleRoute::Wide32:
        decoder->intScratch_.resize(scratchSampleCount);
        break;
    case SampleRoute::Float:
        decoder->floatScratch_.resize(scratchSampleCount);
        break;
    case SampleRoute::Unsigned8:
        decoder->shortScratch_.resize(scratchSampleCount);
        break;
    }
    return decoder;
}

// Subtypes not listed fall to Direct16, where libsndfile itself makes the 16-bit samples. A
// subtype with wider or float samples needs a case here to get this module's rounding and scaling.
SndfileDecoder::SampleRoute SndfileDecoder::routeFor(int subtype) {
    switch (subtype) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
        return SampleRoute::Unsigned8;
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_DWVW_24:
    case SF_FORMAT_ALAC_20:
    case SF_FORMAT_ALAC_24:
    case SF_FORMAT_ALAC_32:
        return SampleRoute::Wide32;
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
    case SF_FORMAT_VORBIS:
    case SF_FORMAT_OPUS:
        return SampleRoute::Float;
    default:
        return SampleRoute::Direct16;
    }
}

// The sample format has to match the bytes decode() writes: one per sample for Unsigned8, two for
// the other routes.
StreamFormat SndfileDecoder::format() const {
    return {info_.channels, info_.samplerate,
            route_ == SampleRoute::Unsigned8 ? audiere::SF_U8 : audiere::SF_S16};
}

std::optional<std::int64_t> SndfileDecoder::claimedFrameCount() const {
    // An Ogg stream cut off inside a page, for one, reports SF_COUNT_MAX.
    if (info_.frames < 0 || info_.frames >= SF_COUNT_MAX / 2) {
        return std::nullopt;
    }
    return info_.frames;
}

template <typename Scratch, typename ReadChunk, typename Convert>
std::int64_t
SndfileDecoder::decodeThroughScratch(std::vector<Scratch>& scratch, std::int64_t frameCount,
                                     unsigned char* destination, std::size_t bytesPerSample,
                                     ReadChunk readChunk, Convert convert) {
    const auto channelCount = static_cast<std::size_t>(info_.channels);
    const auto chunkFrameCount = static_cast<std::int64_t>(scratch.size() / channelCount);
    std::int64_t delivered = 0;
    // For stereo, a full scratch buffer is 8192 frames, so a request for 20000 is read as 8192,
    // 8192 and 3616, fewer per round if libsndfile returns short counts.
    while (delivered < frameCount) {
        const std::int64_t wanted = std::min(chunkFrameCount, frameCount - delivered);
        const sf_count_t count = readChunk(scratch.data(), wanted);
        // The end of the data and a read error look alike here: the caller just gets fewer frames
        // than it asked for.
        if (count <= 0) {
            break;
        }
        const auto sampleCount = static_cast<std::size_t>(count) * channelCount;
        convert(scratch.data(),
                destination + static_cast<std::size_t>(delivered) * channelCount * bytesPerSample,
                sampleCount);
        delivered += count;
    }
    return delivered;
}

// The destination needs room for frameCount frames in the layout that format() reports, and 16-bit
// alignment unless the route is Unsigned8.
std::int64_t SndfileDecoder::decode(std::int64_t frameCount, void* destination) {
    auto* bytes = static_cast<unsigned char*>(destination);
    SNDFILE* file = file_.get();
    switch (route_) {
    case SampleRoute::Direct16: {
        // Straight into the caller's buffer; libsndfile may return short
        // counts before the end, so keep asking until it gives nothing.
        std::int64_t delivered = 0;
        while (delivered < frameCount) {
            const sf_count_t count =
                sf_readf_short(file, reinterpret_cast<short*>(bytes) + delivered * info_.channels,
                               frameCount - delivered);
            if (count <= 0) {
                break;
            }
            delivered += count;
        }
        return delivered;
    }
    case SampleRoute::Wide32:
        return decodeThroughScratch(
            intScratch_, frameCount, bytes, 2,
            [file](int* scratch, sf_count_t count) { return sf_readf_int(file, scratch, count); },
            [](const int* source, unsigned char* target, std::size_t sampleCount) {
                convertInt32Samples(source, reinterpret_cast<std::int16_t*>(target), sampleCount);
            });
    case SampleRoute::Float:
        return decodeThroughScratch(
            floatScratch_, frameCount, bytes, 2,
            [file](float* scratch, sf_count_t count) {
                return sf_readf_float(file, scratch, count);
            },
            [](const float* source, unsigned char* target, std::size_t sampleCount) {
                convertFloatSamples(source, reinterpret_cast<std::int16_t*>(target), sampleCount);
            });
    // Signed and unsigned 8-bit files both come out as unsigned bytes, with silence at 128.
    case SampleRoute::Unsigned8:
        return decodeThroughScratch(
            shortScratch_, frameCount, bytes, 1,
            [file](short* scratch, sf_count_t count) {
                return sf_readf_short(file, scratch, count);
            },
            [](const short* source, unsigned char* target, std::size_t sampleCount) {
                convertToUnsigned8Samples(source, target, sampleCount);
            });
    }
    return 0;
}

bool SndfileDecoder::seeksExactly() const {
    // The container is tested first because FLAC streams carry PCM subtypes and would otherwise
    // pass the second switch.
    switch (info_.format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_FLAC:
    case SF_FORMAT_OGG:
        return false;
    default:
        break;
    }
    switch (info_.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
        return true;
    default:
        return false;
    }
}

bool SndfileDecoder::seek(std::int64_t frame) {
    // libsndfile returns the frame it reached, or -1 on failure, so for a frame from 0 up only an
    // exact landing counts as success.
    return sf_seek(file_.get(), frame, SEEK_SET) == frame;
}

} // namespace audiere_module
