/*
 * Turns a track's bytes into samples and hands them to a sink in pieces, through buffers that are
 * reused for the whole track. extractTrack first checks what the inspection found, then takes the
 * PCM or the IMA ADPCM path. Both paths work from presentByteLength, so a truncated track gives
 * what is there.
 */
#include "xa/TrackExtraction.h"

#include <algorithm>
#include <vector>

namespace veltrane::xa {

namespace {

// Bytes of track data read in one piece.
constexpr std::int64_t ChunkByteLength = 256 * 1024;

// Reads the header without testing it, so the inspection must have one. The sizes must match
// because the decoder's block size sets how the track is cut into blocks.
void requireDecoderFor(const XAInspection& inspection, const ImaBlockDecoder* decoder) {
    if (decoder == nullptr || decoder->blockByteLength() != inspection.header->BlockSize) {
        throw ImaDecoderError("no decoder for " + std::to_string(inspection.header->BlockSize) +
                              "-byte blocks");
    }
}

void extractPcm(const ByteSource& source, const XATrackLayout& track, PcmSink& sink) {
    // Dividing and multiplying back drops a partial frame: 10 bytes in 4-byte frames leave 8.
    const std::int64_t usedByteLength =
        track.presentByteLength / XAPcmFrameByteLength * XAPcmFrameByteLength;
    std::vector<std::uint8_t> bytes(
        static_cast<std::size_t>(std::min(ChunkByteLength, usedByteLength)));
    std::vector<std::int16_t> samples(bytes.size() / 2);
    for (std::int64_t done = 0; done < usedByteLength;) {
        const auto count =
            static_cast<std::size_t>(std::min(ChunkByteLength, usedByteLength - done));
        source.readAt(track.offset + done, std::span(bytes.data(), count));
        for (std::size_t i = 0; i < count / 2; ++i) {
            // Samples are stored low byte first, whatever the machine's own order: 34 12 becomes
            // 0x1234, and FF FF becomes -1.
            samples[i] = static_cast<std::int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
        }
        sink.write(std::span<const std::int16_t>(samples.data(), count / 2));
        done += static_cast<std::int64_t>(count);
    }
}

void extractIma(const ByteSource& source, const XATrackLayout& track,
                const ImaBlockDecoder& decoder, PcmSink& sink) {
    const std::int64_t blockByteLength = decoder.blockByteLength();
    const std::int64_t blockCount = track.presentByteLength / blockByteLength;
    // At least one block per piece, or a block larger than ChunkByteLength would give 0 and the
    // loop would never advance. Blocks of 1000 bytes go 262 at a time.
    const std::int64_t blocksPerChunk =
        std::max<std::int64_t>(1, ChunkByteLength / blockByteLength);
    std::vector<std::uint8_t> blocks(
        static_cast<std::size_t>(std::min(blocksPerChunk, blockCount) * blockByteLength));
    std::vector<std::int16_t> samples(
        static_cast<std::size_t>(std::min(blocksPerChunk, blockCount) * decoder.samplesPerBlock()));
    for (std::int64_t block = 0; block < blockCount;) {
        const std::int64_t count = std::min(blocksPerChunk, blockCount - block);
        source.readAt(track.offset + block * blockByteLength,
                      std::span(blocks.data(), static_cast<std::size_t>(count * blockByteLength)));
        for (std::int64_t i = 0; i < count; ++i) {
            decoder.decodeBlock(blocks.data() + i * blockByteLength,
                                samples.data() + i * decoder.samplesPerBlock());
        }
        sink.write(std::span<const std::int16_t>(
            samples.data(), static_cast<std::size_t>(count * decoder.samplesPerBlock())));
        block += count;
    }
}

} // namespace

std::int64_t extractedFrameCount(const XAInspection& inspection, const XATrackLayout& track,
                                 const ImaBlockDecoder* decoder) {
    if (inspection.format == XATrackFormat::ImaAdpcm) {
        requireDecoderFor(inspection, decoder);
        // The division comes first so that only whole blocks count: 1000 bytes in 300-byte blocks
        // are 3 blocks.
        return track.presentByteLength / decoder->blockByteLength() *
               (decoder->samplesPerBlock() / XAChannelCount);
    }
    return track.presentByteLength / XAPcmFrameByteLength;
}

void extractTrack(const ByteSource& source, const XAInspection& inspection,
                  const XATrackLayout& track, const ImaBlockDecoder* decoder, PcmSink& sink) {
    // For a result of inspectXA this guard also ensures a header, a known format and a BlockSize
    // that passed its checks, since a fault in any of them is an error not marked as truncation.
    // The code below relies on all three.
    if (!inspection.onlyTruncated() || !(track.withinFile || track.truncated)) {
        throw ByteSourceError("track " + std::to_string(track.index) + " cannot be read");
    }
    if (inspection.format == XATrackFormat::ImaAdpcm) {
        requireDecoderFor(inspection, decoder);
        extractIma(source, track, *decoder, sink);
    } else {
        extractPcm(source, track, sink);
    }
}

} // namespace veltrane::xa
