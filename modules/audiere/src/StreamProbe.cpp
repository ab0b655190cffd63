/*
 * Recognises MPEG audio from the first bytes of a file, and finds where it lies behind junk, an
 * ID3v2 tag or a WAVE header. parseMpegFrameHeader() turns four bytes into a frame's properties
 * and length; the run search uses that length to hop from header to header, since a single match
 * may be chance. The functions keep no state and look only at the span they are given. That span
 * may be just the start of the data, so the full length is passed separately where it matters.
 */
#include "modules/audiere/src/StreamProbe.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace audiere_module {

namespace {

constexpr int kVersion1 = 3;
constexpr int kVersionReserved = 1;

// Bit rates in kbit/s by [MPEG-1?][layer - 1][index]; index 0 is free format.
constexpr std::array<std::array<std::array<int, 16>, 3>, 2> kBitRates{{
    {{// MPEG-2 and 2.5
      {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
      {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
      {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}}},
    {{// MPEG-1
      {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
      {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
      {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}}},
}};

// Only three entries: index 3 is reserved, and parseMpegFrameHeader() rejects it before the
// lookup.
constexpr std::array<int, 3> kMpeg1SampleRates{44100, 48000, 32000};

// The top byte is widened to unsigned before the shift, as a value from 0x80 up would not fit a
// signed int.
std::uint32_t littleEndian32(const std::uint8_t* bytes) {
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) |
           (static_cast<std::uint32_t>(bytes[3]) << 24);
}

bool startsWith(std::span<const std::uint8_t> bytes, const char* text) {
    const std::size_t length = std::strlen(text);
    return bytes.size() >= length && std::memcmp(bytes.data(), text, length) == 0;
}

// The channel count is left out on purpose here, so a run still counts when it switches between
// mono and stereo; isSameStream() is the stricter test.
bool isConsistent(const MpegFrameHeader& first, const MpegFrameHeader& next) {
    return first.versionCode == next.versionCode && first.layer == next.layer &&
           first.sampleRate == next.sampleRate;
}

// A short run that ends at the end of the data or at a trailing tag proves
// MPEG audio only where nothing precedes it: after junk, a stray header near
// the end of some other file would pass.
bool runStartsAt(std::span<const std::uint8_t> bytes, std::size_t start,
                 std::int64_t dataByteLength, int minimumFrameCount) {
    const auto first = parseMpegFrameHeader(bytes.subspan(start));
    if (!first) {
        return false;
    }
    const bool shortRunProves = start == 0;
    int frameCount = 1;
    // Each header predicts where the next must be: a 417-byte frame at 0 calls for a header at
    // 417. Accepted headers give a length above zero, so the position advances each round.
    std::int64_t position = static_cast<std::int64_t>(start) + first->byteLength;
    while (frameCount < minimumFrameCount) {
        // This is measured against the full data and must precede the check against the bytes at
        // hand, or a short but complete stream would be turned down. It also covers a last frame
        // that is cut off.
        if (dataByteLength - position < 4) {
            return shortRunProves; // the run reaches the end of the data
        }
        if (position + 4 > static_cast<std::int64_t>(bytes.size())) {
            return false; // not enough bytes at hand to tell
        }
        const auto rest = bytes.subspan(static_cast<std::size_t>(position));
        if (startsWithTrailingTag(rest)) {
            return shortRunProves;
        }
        const auto next = parseMpegFrameHeader(rest);
        if (!next || !isConsistent(*first, *next)) {
            return false;
        }
        ++frameCount;
        position += next->byteLength;
    }
    return true;
}

} // namespace

// For FF FB 90 00 the fields read version code 3, layer code 1 and bit rate index 9: MPEG-1 layer
// III at 128 kbit/s, 44100 Hz and two channels, with a length of 144 * 128000 / 44100 = 417 bytes.
std::optional<MpegFrameHeader> parseMpegFrameHeader(std::span<const std::uint8_t> bytes) {
    if (!startsWithMpegSync(bytes) || bytes.size() < 4) {
        return std::nullopt;
    }
    const int versionCode = (bytes[1] >> 3) & 0x3;
    const int layerCode = (bytes[1] >> 1) & 0x3;
    const int bitRateIndex = (bytes[2] >> 4) & 0xF;
    const int sampleRateIndex = (bytes[2] >> 2) & 0x3;
    const int padding = (bytes[2] >> 1) & 0x1;
    const int emphasis = bytes[3] & 0x3;
    if (versionCode == kVersionReserved || layerCode == 0 || sampleRateIndex == 3 ||
        emphasis == 2) {
        return std::nullopt;
    }
    const int layer = 4 - layerCode;
    const bool isMpeg1 = versionCode == kVersion1;
    const int bitRate = kBitRates[isMpeg1 ? 1 : 0][layer - 1][bitRateIndex] * 1000;
    // Index 0 (free format) and index 15 (invalid) both hold 0 in the table. Neither gives a
    // length from which to find the next frame.
    if (bitRate == 0) {
        return std::nullopt;
    }
    int sampleRate = kMpeg1SampleRates[sampleRateIndex];
    if (!isMpeg1) {
        // Version code 2 (MPEG-2) halves the rate and code 0 (MPEG-2.5) quarters it: 44100 becomes
        // 22050 or 11025.
        sampleRate /= versionCode == 2 ? 2 : 4;
    }
    int byteLength = 0;
    if (layer == 1) {
        byteLength = (12 * bitRate / sampleRate + padding) * 4;
    } else if (layer == 3 && !isMpeg1) {
        byteLength = 72 * bitRate / sampleRate + padding; // half the samples per frame
    } else {
        byteLength = 144 * bitRate / sampleRate + padding;
    }
    // Mode 3 is mono; the other three modes all carry two channels.
    const int channelCount = (bytes[3] >> 6) == 3 ? 1 : 2;
    return MpegFrameHeader{versionCode, layer, sampleRate, channelCount, byteLength};
}

bool isSameStream(const MpegFrameHeader& first, const MpegFrameHeader& next) {
    return isConsistent(first, next) && first.channelCount == next.channelCount;
}

// A span shorter than a mark does not match it, so callers need 8 bytes at hand to detect
// APETAGEX.
bool startsWithTrailingTag(std::span<const std::uint8_t> bytes) {
    return startsWith(bytes, "TAG") || startsWith(bytes, "APETAGEX") ||
           startsWith(bytes, "LYRICS") || startsWith(bytes, "ID3");
}

// The sync pattern is 11 set bits. Two bytes are enough here, so parseMpegFrameHeader() checks for
// its four bytes itself.
bool startsWithMpegSync(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 2 && bytes[0] == 0xFF && (bytes[1] & 0xE0) == 0xE0;
}

// Returns the length of the whole tag, header and footer included, or 0 if there is none. Size
// bytes 00 00 02 01 give (2 << 7) | 1 = 257, so 267 in all, or 277 with a footer. The result can
// exceed the span.
std::int64_t id3v2TagByteLength(std::span<const std::uint8_t> bytes) {
    constexpr std::size_t kHeaderLength = 10;
    if (bytes.size() < kHeaderLength || !startsWith(bytes, "ID3") || bytes[3] == 0xFF ||
        bytes[4] == 0xFF) {
        return 0;
    }
    std::int64_t bodyLength = 0;
    for (std::size_t i = 6; i < kHeaderLength; ++i) {
        if (bytes[i] & 0x80) {
            return 0; // sizes are "synchsafe": 7 bits a byte
        }
        bodyLength = (bodyLength << 7) | bytes[i];
    }
    const bool hasFooter = (bytes[5] & 0x10) != 0;
    return static_cast<std::int64_t>(kHeaderLength) + bodyLength + (hasFooter ? 10 : 0);
}

std::optional<std::size_t> findMpegFrameRun(std::span<const std::uint8_t> bytes,
                                            std::int64_t dataByteLength,
                                            const MpegRunSearch& search) {
    // The limit is inclusive: with maximumLeadingBytes at 0, only the very first byte is tried.
    const std::size_t lastStart = std::min(search.maximumLeadingBytes, bytes.size());
    for (std::size_t start = 0; start <= lastStart && start + 4 <= bytes.size(); ++start) {
        if (runStartsAt(bytes, start, dataByteLength, search.minimumFrameCount)) {
            return start;
        }
    }
    return std::nullopt;
}

// An empty result means that the bytes are not shown to be MPEG audio in WAVE; a span gives the
// place of the audio within the file, possibly with length 0.
std::optional<ByteSpan> findWaveMpegData(std::span<const std::uint8_t> bytes,
                                         std::int64_t fileByteLength) {
    constexpr std::uint16_t kFormatMpeg = 0x0050;
    constexpr std::uint16_t kFormatMpegLayer3 = 0x0055;
    constexpr std::uint16_t kFormatExtensible = 0xFFFE;
    if (bytes.size() < 12 || !(startsWith(bytes, "RIFF") || startsWith(bytes, "RF64")) ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        return std::nullopt;
    }
    bool isMpeg = false;
    std::size_t position = 12;
    while (position + 8 <= bytes.size()) {
        const std::uint8_t* chunk = bytes.data() + position;
        // Held in 64 bits, so a size of all ones stays 4294967295 and does not turn into -1.
        const std::int64_t chunkLength = littleEndian32(chunk + 4);
        const std::size_t payload = position + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0 && payload + 2 <= bytes.size()) {
            std::uint16_t formatTag =
                static_cast<std::uint16_t>(bytes[payload] | (bytes[payload + 1] << 8));
            // The extensible format keeps the real tag in the first two
            // bytes of its subformat GUID.
            if (formatTag == kFormatExtensible && chunkLength >= 40 &&
                payload + 26 <= bytes.size()) {
                formatTag =
                    static_cast<std::uint16_t>(bytes[payload + 24] | (bytes[payload + 25] << 8));
            }
            isMpeg = formatTag == kFormatMpeg || formatTag == kFormatMpegLayer3;
            if (!isMpeg) {
                return std::nullopt;
            }
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            // The format chunk has to come before the data chunk; without it, nothing says what
            // the data is.
            if (!isMpeg) {
                return std::nullopt;
            }
            const std::int64_t offset = static_cast<std::int64_t>(payload);
            const std::int64_t available = std::max<std::int64_t>(0, fileByteLength - offset);
            // RF64 keeps the real size elsewhere and writes all ones here;
            // a streaming writer may leave 0.
            const bool sizeUnknown = chunkLength == 0xFFFFFFFF || chunkLength == 0;
            // A size that claims too much is cut to the file: 5000 bytes claimed at offset 44 of a
            // 3044-byte file give 3000.
            return ByteSpan{offset, sizeUnknown ? available : std::min(chunkLength, available)};
        }
        // Chunks start at even offsets, so one of 17 bytes is followed by a pad byte that its size
        // does not count.
        position = payload + static_cast<std::size_t>(chunkLength) + (chunkLength & 1);
    }
    // The format says MPEG but no data chunk shows in the bytes examined (a
    // cut or damaged header): still MPEG audio in WAVE, with nothing to play,
    // so that it never reaches libsndfile's own MPEG decoder.
    if (isMpeg) {
        return ByteSpan{fileByteLength, 0};
    }
    return std::nullopt;
}

} // namespace audiere_module
