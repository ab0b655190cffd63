/*
 * Judges a file's header against the file's real length and collects every finding in an
 * XAInspection instead of stopping at the first bad field. inspectXA identifies the file, decodes
 * the header, then checks the format, the place of each track, the frame counts, the stream rate
 * and any bytes left at the end. The order matters, as later steps use the format and track
 * layouts set by earlier ones. Errors that only mean missing data carry a truncation mark, by
 * which onlyTruncated tells a cut file from a broken one.
 */
#include "xa/XAInspection.h"

#include "text/Counted.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>

namespace veltrane::xa {

namespace {

std::string number(std::int64_t value) {
    return std::to_string(value);
}

std::string hexBytes(const std::array<std::uint8_t, 4>& bytes) {
    char text[16];
    std::snprintf(text, sizeof text, "%02X %02X %02X %02X", bytes[0], bytes[1], bytes[2], bytes[3]);
    return text;
}

// A multiple of the alignment stays as it is, and one byte more moves up to the next multiple. The
// 64-bit type leaves room for the addition.
std::int64_t roundedUpToAlignment(std::int64_t value) {
    return (value + XATrackAlignment - 1) / XATrackAlignment * XATrackAlignment;
}

// Writes into the inspection it was given, which must outlive it. A truncation is an error too, so
// hasErrors counts it, but its mark lets onlyTruncated pass it over.
class Checker {
public:
    explicit Checker(XAInspection& inspection) : inspection_(inspection) {}
    void error(std::string text) { add(Severity::Error, std::move(text), false); }
    void truncation(std::string text) { add(Severity::Error, std::move(text), true); }
    void warning(std::string text) { add(Severity::Warning, std::move(text), false); }

private:
    void add(Severity severity, std::string text, bool truncation) {
        inspection_.problems.push_back({severity, std::move(text), truncation});
    }
    XAInspection& inspection_;
};

// Checks one track's place in the file and returns its layout. layoutOffset
// is where the layout puts the track: a file that ends before it is cut short,
// while a track placed anywhere else beyond the end is a broken header.
XATrackLayout checkTrackPlacement(int index, std::int64_t offset, std::int64_t byteLength,
                                  std::int64_t layoutOffset, std::int64_t fileByteLength,
                                  Checker& check) {
    const std::string name = "track " + number(index);
    const std::string field = "Track" + number(index);
    XATrackLayout track;
    track.index = index;
    track.offset = offset;
    track.byteLength = byteLength;
    // Cleared by errors only: a misaligned offset is warned about and the track still counts as
    // placed. A bad offset does not end the checks, so a bad size is reported with it.
    bool placed = true;
    if (offset < XAHeaderByteLength) {
        check.error(field + "Offset " + number(offset) + " points into the 40-byte header");
        placed = false;
    } else if (offset % XATrackAlignment != 0) {
        check.warning(field + "Offset " + number(offset) + " is not a multiple of " +
                      number(XATrackAlignment));
    }
    if (byteLength < 0) {
        check.error(field + "Size " + number(byteLength) + " is negative");
        placed = false;
    }
    // An empty track owns no bytes, so an offset past the end is fine for it:
    // a file whose only track is empty is just the 40-byte header.
    if (placed && byteLength > 0 && offset + byteLength > fileByteLength) {
        // Held at 0 for a track that starts past the end. In a 1000-byte file, a track at 800 with
        // 500 bytes has 200 present and 300 missing.
        const std::int64_t present = std::max<std::int64_t>(0, fileByteLength - offset);
        const std::string missing = "; " + number(byteLength - present) + " of its " +
                                    number(byteLength) + " bytes are missing";
        // The offset decides between a broken header and a cut file. In a 1000-byte file, a track
        // at 1200 is truncated if the layout puts it at 1200, and otherwise a plain error that
        // rules out extraction.
        if (offset >= fileByteLength && offset != layoutOffset) {
            check.error(name + " starts at byte " + number(offset) +
                        ", beyond the end of the file (" + number(fileByteLength) + " bytes)");
        } else if (offset >= fileByteLength) {
            track.truncated = true;
            check.truncation(name + " starts at byte " + number(offset) +
                             ", beyond the end of the file (" + number(fileByteLength) +
                             " bytes): the file is truncated" + missing);
        } else {
            track.truncated = true;
            track.presentByteLength = present;
            check.truncation(name + " needs bytes " + number(offset) + " to " +
                             number(offset + byteLength - 1) + " but the file ends after " +
                             number(fileByteLength) + " bytes: " + field + "Size " +
                             number(byteLength) +
                             " is wrong for the file's length, or the file is truncated" + missing);
        }
        placed = false;
    }
    // False for a truncated track as well, so code that can use partial data must also look at
    // truncated.
    track.withinFile = placed;
    if (placed) {
        track.presentByteLength = byteLength;
    }
    return track;
}

// Leaves frameCount unset when the track is misplaced, the format is unknown or BlockSize is too
// small, and durationSeconds then gives no value. The BlockSize test also comes before each
// division by it.
void checkFrameCount(XATrackLayout& track, const TXAHeader& header, XATrackFormat format,
                     Checker& check) {
    if (!track.withinFile) {
        // Of a cut track, the frames its present data decode to.
        if (track.truncated && format == XATrackFormat::Pcm16) {
            track.frameCount = track.presentByteLength / XAPcmFrameByteLength;
        } else if (track.truncated && format == XATrackFormat::ImaAdpcm &&
                   header.BlockSize >= XAMinImaBlockByteLength) {
            // Only whole blocks count, as in extraction, so a block cut in the middle adds no
            // frames.
            track.frameCount =
                track.presentByteLength / header.BlockSize * imaFramesPerBlock(header.BlockSize);
        }
        return;
    }
    const std::string name = "track " + number(track.index);
    if (format == XATrackFormat::Pcm16) {
        // Left-over bytes are a warning only: 1003 bytes give 250 frames and 3 ignored bytes.
        const std::int64_t leftOver = track.byteLength % XAPcmFrameByteLength;
        if (leftOver != 0) {
            check.warning(name + "'s size " + number(track.byteLength) +
                          " is not a whole number of 4-byte stereo frames; the last " +
                          counted(leftOver, "byte") + (leftOver == 1 ? " is" : " are") +
                          " ignored");
        }
        track.frameCount = track.byteLength / XAPcmFrameByteLength;
    } else if (format == XATrackFormat::ImaAdpcm && header.BlockSize >= XAMinImaBlockByteLength) {
        const std::int64_t leftOver = track.byteLength % header.BlockSize;
        if (leftOver != 0) {
            check.warning(name + "'s size " + number(track.byteLength) +
                          " is not a whole number of " + number(header.BlockSize) +
                          "-byte blocks; the last " + counted(leftOver, "byte") +
                          (leftOver == 1 ? " is" : " are") + " ignored");
        }
        track.frameCount =
            track.byteLength / header.BlockSize * imaFramesPerBlock(header.BlockSize);
    }
}

} // namespace

bool XAInspection::hasErrors() const {
    return std::any_of(problems.begin(), problems.end(), [](const XAProblem& problem) {
        return problem.severity == Severity::Error;
    });
}

// Also true when there are no errors at all, warnings or not, so extractTrack can use it as its
// single test for a readable file.
bool XAInspection::onlyTruncated() const {
    return isXA && std::all_of(problems.begin(), problems.end(), [](const XAProblem& problem) {
               return problem.severity != Severity::Error || problem.truncation;
           });
}

std::optional<double> XAInspection::durationSeconds(const XATrackLayout& track) const {
    if (!header || header->SampleRate <= 0 || !track.frameCount) {
        return std::nullopt;
    }
    // The cast keeps the fraction: 22050 frames at 44100 Hz last 0.5 seconds.
    return static_cast<double>(*track.frameCount) / header->SampleRate;
}

std::string gameName(TGame game) {
    return game == gmDriverParallelLines ? "Driver Parallel Lines" : "Driv3r";
}

// Used only to word the error for a file whose identifier is not known. The first matching entry
// wins; without a match the text shows the bytes themselves.
std::string describeFileStart(std::span<const std::uint8_t> bytes) {
    // The length test comes first, so a file of a few bytes is never read past its end. The cast
    // matters for bytes from 0x80 up, which are negative where char is signed.
    const auto startsWith = [&bytes](std::string_view text, std::size_t at = 0) {
        return bytes.size() >= at + text.size() &&
               std::equal(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                          [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
    };
    struct Kind {
        std::string_view start;
        std::size_t at;
        const char* name;
    };
    // Order matters: the WAVE entry must stand before RIFF, which every RIFF-based WAVE file also
    // matches. The ELF text is split because E is a hex digit and would otherwise be read as part
    // of the \x7F escape.
    static constexpr Kind kinds[] = {
        {"WAVE", 8, "a WAVE file"},
        {"AIFF", 8, "an AIFF file"},
        {"AIFC", 8, "an AIFF file"},
        {"ID3", 0, "an MP3 file (it begins with an ID3 tag)"},
        {"OggS", 0, "an Ogg file"},
        {"fLaC", 0, "a FLAC file"},
        {"RIFF", 0, "a RIFF file"},
        {"PK\x03\x04", 0, "a ZIP archive"},
        {"Rar!", 0, "a RAR archive"},
        {"7z\xBC\xAF", 0, "a 7-Zip archive"},
        {"\x7F"
         "ELF",
         0, "a Linux program"},
        {"MZ", 0, "a Windows program"},
    };
    for (const Kind& kind : kinds) {
        // A name at byte 8 counts only inside a RIFF or FORM container, so WAVE there by chance is
        // not enough.
        if (startsWith(kind.start, kind.at) &&
            (kind.at == 0 || startsWith("RIFF") || startsWith("FORM"))) {
            return std::string("it looks like ") + kind.name;
        }
    }
    // An MPEG audio frame's sync word: eleven bits set.
    if (bytes.size() >= 2 && bytes[0] == 0xFF && (bytes[1] & 0xE0) == 0xE0) {
        return "it looks like an MP3 file";
    }
    std::string text = "its first bytes are";
    for (std::size_t i = 0; i < std::min<std::size_t>(bytes.size(), 4); ++i) {
        // Exactly enough for a space, two digits and the closing NUL.
        char byte[4];
        std::snprintf(byte, sizeof byte, " %02X", bytes[i]);
        text += byte;
    }
    return text + ", neither Driv3r's identifier (" + hexBytes(XAMagicDriv3r) +
           ") nor Driver Parallel Lines' (" + hexBytes(XAMagicDriverParallelLines) + ", \"XA30\")";
}

// Faults in the file's contents go into problems, while a ByteSourceError from the source passes
// through to the caller. On both early returns header stays unset, so it must be tested before
// use.
XAInspection inspectXA(const ByteSource& source) {
    XAInspection inspection;
    Checker check(inspection);
    inspection.fileByteLength = source.byteLength();
    // The identifier first: a file that is something else is only that.
    std::array<std::uint8_t, 12> start{};
    // Asking for 12 bytes of a shorter file would make readAt throw, so a 3-byte file is read as 3
    // bytes and the rest of start stays zero.
    const auto startLength =
        static_cast<std::size_t>(std::min<std::int64_t>(inspection.fileByteLength, start.size()));
    source.readAt(0, std::span(start.data(), startLength));
    std::array<std::uint8_t, 4> magic{};
    std::copy_n(start.begin(), magic.size(), magic.begin());
    // The length is tested too, so that the zero fill of a shorter file is never taken for part of
    // an identifier.
    if (startLength < magic.size() || !gameOf(magic)) {
        inspection.isXA = false;
        check.error(inspection.fileByteLength == 0
                        ? std::string("not an XA file: the file is empty")
                        : "not an XA file: " +
                              describeFileStart(std::span(start.data(), startLength)));
        return inspection;
    }
    // The identifier matched, so this is a damaged XA file rather than something else. The error
    // is not marked as truncation: without a header there is nothing to extract.
    if (inspection.fileByteLength < XAHeaderByteLength) {
        check.error("the file is " + number(inspection.fileByteLength) +
                    " bytes long, too short for the 40-byte XA header");
        return inspection;
    }
    std::array<std::uint8_t, XAHeaderByteLength> headerBytes{};
    source.readAt(0, headerBytes);
    const TXAHeader header = decodeXAHeader(headerBytes);
    inspection.header = header;
    const std::int64_t fileByteLength = inspection.fileByteLength;

    inspection.game = gameOf(header.Magic);
    if (header.FixedTwo != 2) {
        check.warning("FixedTwo is " + number(header.FixedTwo) + ", not 2");
    }
    if (header.SampleRate <= 0) {
        check.error("SampleRate " + number(header.SampleRate) + " is not a sample rate");
    }

    // Any value but 0 and 1 leaves format as it was, so the frame counts and the stream rate are
    // not worked out for it.
    if (header.Compressed == 0) {
        inspection.format = XATrackFormat::Pcm16;
        if (header.BlockSize != 0) {
            check.warning("BlockSize is " + number(header.BlockSize) +
                          " in an uncompressed file (0 is expected); it is ignored for PCM");
        }
    } else if (header.Compressed == 1) {
        inspection.format = XATrackFormat::ImaAdpcm;
        if (header.BlockSize < XAMinImaBlockByteLength) {
            check.error("BlockSize " + number(header.BlockSize) +
                        " does not fit a compressed file: a stereo IMA ADPCM block needs at "
                        "least " +
                        number(XAMinImaBlockByteLength) + " bytes");
        } else if (header.BlockSize > fileByteLength) {
            // Not a truncation either: a file shorter than one block holds no whole block to
            // decode.
            check.error("BlockSize " + number(header.BlockSize) +
                        " is larger than the whole file (" + number(fileByteLength) + " bytes)");
        } else if (header.BlockSize != XACompressedBlockSize) {
            // Another size is only a warning, and extraction can go on if a decoder for that size
            // is given.
            check.warning("BlockSize is " + number(header.BlockSize) + ", not " +
                          number(XACompressedBlockSize));
        }
    } else {
        check.error("Compressed is " + number(header.Compressed) +
                    ": only 0 (16-bit PCM) and 1 (IMA ADPCM) are known");
    }

    inspection.tracks.push_back(checkTrackPlacement(0, header.Track0Offset, header.Track0Size,
                                                    XATrack0Offset, fileByteLength, check));
    // An offset inside the header is already an error from checkTrackPlacement, so it gets no
    // second message here.
    if (header.Track0Offset != XATrack0Offset && header.Track0Offset >= XAHeaderByteLength) {
        check.warning("Track0Offset is " + number(header.Track0Offset) + ", not " +
                      number(XATrack0Offset));
    }
    if (header.Track1Offset == 0) {
        if (header.Track1Size != 0) {
            check.warning("Track1Size is " + number(header.Track1Size) +
                          " although Track1Offset 0 says there is no track 1; it is ignored");
        }
    } else {
        // Track 1 belongs at track 0's offset plus its size rounded up, by the header's figures
        // and not the file's length. A file cut inside track 0 therefore has a properly placed
        // track 1 reported as truncated, and what is left of track 0 can still be extracted. The
        // sum is made in 64 bits.
        const std::int64_t layoutOffset =
            std::int64_t{header.Track0Offset} + roundedUpToAlignment(header.Track0Size);
        inspection.tracks.push_back(checkTrackPlacement(1, header.Track1Offset, header.Track1Size,
                                                        layoutOffset, fileByteLength, check));
        const XATrackLayout& track0 = inspection.tracks[0];
        const XATrackLayout& track1 = inspection.tracks[1];
        // Two ranges overlap when each starts before the other ends. With track 0 at byte 100 and
        // 50 bytes long, track 1 may start at 150 but not at 149. Empty tracks are left out, as
        // one placed inside the other track would pass the comparison without sharing a byte.
        if (track0.withinFile && track1.withinFile && track0.byteLength > 0 &&
            track1.byteLength > 0 && track1.offset < track0.offset + track0.byteLength &&
            track0.offset < track1.offset + track1.byteLength) {
            check.error("track 1 (from byte " + number(track1.offset) +
                        ") overlaps track 0 (bytes " + number(track0.offset) + " to " +
                        number(track0.offset + track0.byteLength - 1) + ")");
        } else if (header.Track0Size >= 0 && header.Track1Offset >= XAHeaderByteLength) {
            // Reached only without an overlap, so a misplaced track 1 gets one message, not two. A
            // negative Track0Size gives no meaningful place to compare with.
            const std::int64_t expected =
                std::int64_t{header.Track0Offset} + roundedUpToAlignment(header.Track0Size);
            if (header.Track1Offset != expected) {
                check.warning("Track1Offset is " + number(header.Track1Offset) +
                              "; behind track 0 it belongs at " + number(expected));
            }
        }
    }

    // Runs once the format and both layouts are settled, since the count depends on all of them.
    for (XATrackLayout& track : inspection.tracks) {
        checkFrameCount(track, header, inspection.format, check);
    }

    if (inspection.format == XATrackFormat::Pcm16) {
        const std::int64_t expected = pcmStreamRate(header.SampleRate);
        // A SampleRate of 0 or less is already an error, so no rate is compared for it. A wrong
        // StreamRate is a warning and does not stop extraction.
        if (header.SampleRate > 0 && header.StreamRate != expected) {
            check.warning("StreamRate is " + number(header.StreamRate) + "; for " +
                          number(header.SampleRate) + " Hz PCM it is " + number(expected));
        }
    } else if (inspection.format == XATrackFormat::ImaAdpcm &&
               header.BlockSize == XACompressedBlockSize && header.SampleRate > 0) {
        const std::int64_t samplesPerBlock =
            imaFramesPerBlock(XACompressedBlockSize) * XAChannelCount;
        const std::int64_t expected = compressedStreamRate(header.SampleRate / samplesPerBlock);
        if (header.StreamRate != expected) {
            check.warning("StreamRate is " + number(header.StreamRate) + "; for " +
                          number(header.SampleRate) + " Hz in " + number(XACompressedBlockSize) +
                          "-byte blocks it is " + number(expected));
        }
    }

    // Bytes after the data mean something only if every track lies wholly in the file. A track 1
    // ignored for its zero offset is not in the list, so its bytes count as following data.
    if (std::all_of(inspection.tracks.begin(), inspection.tracks.end(),
                    [](const XATrackLayout& track) { return track.withinFile; })) {
        // Starting at the header's end covers a file with empty tracks only: at 40 bytes it gets
        // no warning. Empty tracks are skipped because their offset may lie past the end of the
        // file.
        std::int64_t dataEnd = XAHeaderByteLength;
        for (const XATrackLayout& track : inspection.tracks) {
            if (track.byteLength > 0) {
                dataEnd = std::max(dataEnd, track.offset + track.byteLength);
            }
        }
        // With data ending at byte 990 in a 1000-byte file, 10 bytes are reported.
        if (fileByteLength > dataEnd) {
            const std::int64_t following = fileByteLength - dataEnd;
            check.warning(counted(following, "byte") + (following == 1 ? " follows" : " follow") +
                          " the last track's data (the file is " + number(fileByteLength) +
                          " bytes long; the data end at byte " + number(dataEnd) + ")");
        }
    }
    return inspection;
}

} // namespace veltrane::xa
