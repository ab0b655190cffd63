// Reading an XA file's header and checking it against the file it heads. The
// header is never trusted: every offset, size and count is checked against
// the file's real length before anything is read or allocated from it.
#pragma once

#include "xa/ByteSource.h"

#include "format/XAHeader.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace veltrane::xa {

// The layout's sizes, as the readers' callers name them (format/XAHeader.h).
using veltrane::XAChannelCount;
using veltrane::XAMinImaBlockByteLength;
using veltrane::XAPcmFrameByteLength;

enum class Severity { Error, Warning };

// One rule of the format that the file breaks. Errors make the file unreadable
// (its audio cannot be located or decoded); warnings tell a deviation from the
// files this program writes that a reader can live with, as in files that the
// games ship (other block sizes, a block size in a PCM file).
struct XAProblem {
    Severity severity;
    std::string text;
    // The error is only that a track runs past the end of the file, as a copy
    // cut short leaves it: what lies within the file can still be read.
    bool truncation = false;
};

enum class XATrackFormat { Pcm16, ImaAdpcm, Unknown };

struct XATrackLayout {
    int index = 0;
    std::int64_t offset = 0;     // bytes from the start of the file
    std::int64_t byteLength = 0; // as the header gives it
    // Frames the data decode to; empty when the format or the block size does
    // not allow telling.
    std::optional<std::int64_t> frameCount;
    // Whether the data lie wholly within the file.
    bool withinFile = false;
    // Whether the file ends inside the track's data, or before it where the
    // layout puts a track: presentByteLength bytes of it are in the file.
    bool truncated = false;
    std::int64_t presentByteLength = 0;
};

struct XAInspection {
    std::int64_t fileByteLength = 0;
    // False when the file does not begin with either game's identifier; then
    // the only problem says what the file seems to be instead, and nothing
    // else of it is read.
    bool isXA = true;
    std::optional<TXAHeader> header; // empty when the file is shorter than a header
    std::optional<TGame> game;
    XATrackFormat format = XATrackFormat::Unknown;
    std::vector<XATrackLayout> tracks; // track 0, then track 1 when the header has one
    std::vector<XAProblem> problems;

    bool hasErrors() const;
    // Whether every error is a truncation, so that the tracks' present data
    // can still be read.
    bool onlyTruncated() const;
    // Seconds that frameCount frames last at the header's rate; empty when
    // either is not known.
    std::optional<double> durationSeconds(const XATrackLayout& track) const;
};

// Reads the header (40 bytes, nothing else) and checks every rule that can be
// checked without decoding. Throws ByteSourceError only when the source fails
// to deliver bytes it claims to hold.
XAInspection inspectXA(const ByteSource& source);

std::string gameName(TGame game);

// What a file beginning with these bytes seems to be ("a WAVE file", "an MP3
// file", ...), or its first bytes in hexadecimal when no kind is known.
std::string describeFileStart(std::span<const std::uint8_t> bytes);

} // namespace veltrane::xa
