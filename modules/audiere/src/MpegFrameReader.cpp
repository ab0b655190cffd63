#include "modules/audiere/src/MpegFrameReader.h"

#include <algorithm>

namespace audiere_module {

namespace {

constexpr std::size_t kHeaderByteCount = 4;
// Longest frame (layer II at 384 kbit/s and 8 kHz) and a following header.
constexpr std::size_t kLongestFrameByteCount = 8192;
constexpr std::size_t kChunkByteCount = 64 * 1024;
// Enough to tell any trailing tag by its opening bytes.
constexpr std::size_t kTagMarkByteCount = 8;
// Frames in a row, each where the last ended, that make a change of stream:
// a damaged header or a stray frame is one frame, and the frame after it
// belongs to the stream again.
constexpr int kFramesOfNewStream = 4;

} // namespace

MpegFrameReader::MpegFrameReader(FileRange range) : range_(std::move(range)) {
    buffer_.reserve(kChunkByteCount + kLongestFrameByteCount);
    stream_ = parseMpegFrameHeader(ahead(kHeaderByteCount));
    current_ = stream_;
}

std::span<const std::uint8_t> MpegFrameReader::ahead(std::size_t byteCount) {
    if (buffer_.size() - cursor_ < byteCount && !dataEnded_) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(cursor_));
        cursor_ = 0;
        // Read whole chunks at known offsets: what the range's own cursor
        // would buffer a second time is not needed here.
        const std::size_t wanted = std::max(byteCount, kChunkByteCount) - buffer_.size();
        const std::vector<std::uint8_t> chunk = range_.bytesAt(readOffset_, wanted);
        buffer_.insert(buffer_.end(), chunk.begin(), chunk.end());
        readOffset_ += static_cast<std::int64_t>(chunk.size());
        dataEnded_ = chunk.size() < wanted;
    }
    return std::span<const std::uint8_t>(buffer_).subspan(cursor_);
}

bool MpegFrameReader::confirmed(std::size_t frameLength) {
    const auto bytes = ahead(frameLength + kTagMarkByteCount);
    if (bytes.size() < frameLength + kHeaderByteCount) {
        return true; // the frame ends the data
    }
    const auto rest = bytes.subspan(frameLength);
    if (startsWithTrailingTag(rest)) {
        return true;
    }
    const auto header = parseMpegFrameHeader(rest);
    return header && isSameStream(*current_, *header);
}

bool MpegFrameReader::startsNewStream(const MpegFrameHeader& header) {
    std::size_t offset = 0;
    for (int count = 0; count < kFramesOfNewStream; ++count) {
        const auto bytes = ahead(offset + kLongestFrameByteCount);
        if (bytes.size() < offset + kHeaderByteCount) {
            return false;
        }
        const auto next = parseMpegFrameHeader(bytes.subspan(offset));
        if (!next || !isSameStream(header, *next)) {
            return false;
        }
        offset += static_cast<std::size_t>(next->byteLength);
        if (bytes.size() < offset) {
            return false; // cut off by the end of the data
        }
    }
    return true;
}

std::span<const std::uint8_t> MpegFrameReader::next() {
    if (!stream_) {
        return {};
    }
    for (;;) {
        const auto bytes = ahead(kHeaderByteCount);
        if (bytes.size() < kHeaderByteCount) {
            return {};
        }
        const auto header = parseMpegFrameHeader(bytes);
        if (header && !isSameStream(*current_, *header) && startsNewStream(*header)) {
            current_ = header;
            inStep_ = true;
        }
        if (header && isSameStream(*current_, *header)) {
            const auto frameLength = static_cast<std::size_t>(header->byteLength);
            // A frame that follows the last one needs no further proof;
            // one found by searching does. One that the end of the data
            // cuts off may be a damaged header: search on.
            const bool whole = ahead(frameLength).size() >= frameLength;
            if (whole && (inStep_ || confirmed(frameLength))) {
                const auto frame = ahead(frameLength).first(frameLength);
                cursor_ += frameLength;
                inStep_ = true;
                return frame;
            }
        }
        inStep_ = false;
        ++cursor_;
    }
}

} // namespace audiere_module
