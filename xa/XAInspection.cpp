#include "xa/XAInspection.h"

#include <algorithm>
#include <array>
#include <cstdio>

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

std::int64_t roundedUpToAlignment(std::int64_t value) {
    return (value + XATrackAlignment - 1) / XATrackAlignment * XATrackAlignment;
}

class Checker {
public:
    explicit Checker(XAInspection& inspection) : inspection_(inspection) {}
    void error(std::string text) { add(Severity::Error, std::move(text)); }
    void warning(std::string text) { add(Severity::Warning, std::move(text)); }

private:
    void add(Severity severity, std::string text) {
        inspection_.problems.push_back({severity, std::move(text)});
    }
    XAInspection& inspection_;
};

// Checks one track's place in the file and returns its layout.
XATrackLayout checkTrackPlacement(int index, std::int64_t offset, std::int64_t byteLength,
                                  std::int64_t fileByteLength, Checker& check) {
    const std::string name = "track " + number(index);
    const std::string field = "Track" + number(index);
    XATrackLayout track;
    track.index = index;
    track.offset = offset;
    track.byteLength = byteLength;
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
        if (offset >= fileByteLength) {
            check.error(name + " starts at byte " + number(offset) +
                        ", beyond the end of the file (" + number(fileByteLength) + " bytes)");
        } else {
            check.error(name + " needs bytes " + number(offset) + " to " +
                        number(offset + byteLength - 1) + " but the file ends after " +
                        number(fileByteLength) + " bytes: " + field + "Size " + number(byteLength) +
                        " is wrong for the file's length, or the file is truncated");
        }
        placed = false;
    }
    track.withinFile = placed;
    return track;
}

void checkFrameCount(XATrackLayout& track, const TXAHeader& header, XATrackFormat format,
                     Checker& check) {
    if (!track.withinFile) {
        return;
    }
    const std::string name = "track " + number(track.index);
    if (format == XATrackFormat::Pcm16) {
        const std::int64_t leftOver = track.byteLength % XAPcmFrameByteLength;
        if (leftOver != 0) {
            check.warning(name + "'s size " + number(track.byteLength) +
                          " is not a whole number of 4-byte stereo frames; the last " +
                          number(leftOver) + " bytes are ignored");
        }
        track.frameCount = track.byteLength / XAPcmFrameByteLength;
    } else if (format == XATrackFormat::ImaAdpcm && header.BlockSize >= XAMinImaBlockByteLength) {
        const std::int64_t leftOver = track.byteLength % header.BlockSize;
        if (leftOver != 0) {
            check.warning(name + "'s size " + number(track.byteLength) +
                          " is not a whole number of " + number(header.BlockSize) +
                          "-byte blocks; the last " + number(leftOver) + " bytes are ignored");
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

std::optional<double> XAInspection::durationSeconds(const XATrackLayout& track) const {
    if (!header || header->SampleRate <= 0 || !track.frameCount) {
        return std::nullopt;
    }
    return static_cast<double>(*track.frameCount) / header->SampleRate;
}

std::string gameName(TGame game) {
    return game == gmDriverParallelLines ? "Driver Parallel Lines" : "Driv3r";
}

XAInspection inspectXA(const ByteSource& source) {
    XAInspection inspection;
    Checker check(inspection);
    inspection.fileByteLength = source.byteLength();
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
    if (!inspection.game) {
        check.error("unknown magic " + hexBytes(header.Magic) + ": neither Driv3r's (" +
                    hexBytes(XAMagicDriv3r) + ") nor Driver Parallel Lines' (" +
                    hexBytes(XAMagicDriverParallelLines) + ", \"XA30\")");
    }
    if (header.FixedTwo != 2) {
        check.warning("FixedTwo is " + number(header.FixedTwo) + ", not 2");
    }
    if (header.SampleRate <= 0) {
        check.error("SampleRate " + number(header.SampleRate) + " is not a sample rate");
    }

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
            check.error("BlockSize " + number(header.BlockSize) +
                        " is larger than the whole file (" + number(fileByteLength) + " bytes)");
        } else if (header.BlockSize != XACompressedBlockSize) {
            check.warning("BlockSize is " + number(header.BlockSize) + ", not " +
                          number(XACompressedBlockSize));
        }
    } else {
        check.error("Compressed is " + number(header.Compressed) +
                    ": only 0 (16-bit PCM) and 1 (IMA ADPCM) are known");
    }

    inspection.tracks.push_back(
        checkTrackPlacement(0, header.Track0Offset, header.Track0Size, fileByteLength, check));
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
        inspection.tracks.push_back(
            checkTrackPlacement(1, header.Track1Offset, header.Track1Size, fileByteLength, check));
        const XATrackLayout& track0 = inspection.tracks[0];
        const XATrackLayout& track1 = inspection.tracks[1];
        if (track0.withinFile && track1.withinFile && track0.byteLength > 0 &&
            track1.byteLength > 0 && track1.offset < track0.offset + track0.byteLength &&
            track0.offset < track1.offset + track1.byteLength) {
            check.error("track 1 (from byte " + number(track1.offset) +
                        ") overlaps track 0 (bytes " + number(track0.offset) + " to " +
                        number(track0.offset + track0.byteLength - 1) + ")");
        } else if (header.Track0Size >= 0 && header.Track1Offset >= XAHeaderByteLength) {
            const std::int64_t expected =
                std::int64_t{header.Track0Offset} + roundedUpToAlignment(header.Track0Size);
            if (header.Track1Offset != expected) {
                check.warning("Track1Offset is " + number(header.Track1Offset) +
                              "; behind track 0 it belongs at " + number(expected));
            }
        }
    }

    for (XATrackLayout& track : inspection.tracks) {
        checkFrameCount(track, header, inspection.format, check);
    }

    if (inspection.format == XATrackFormat::Pcm16) {
        const std::int64_t expected = pcmStreamRate(header.SampleRate);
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

    if (std::all_of(inspection.tracks.begin(), inspection.tracks.end(),
                    [](const XATrackLayout& track) { return track.withinFile; })) {
        std::int64_t dataEnd = XAHeaderByteLength;
        for (const XATrackLayout& track : inspection.tracks) {
            if (track.byteLength > 0) {
                dataEnd = std::max(dataEnd, track.offset + track.byteLength);
            }
        }
        if (fileByteLength > dataEnd) {
            check.warning(number(fileByteLength - dataEnd) +
                          " bytes follow the last track's data (the file is " +
                          number(fileByteLength) + " bytes long; the data end at byte " +
                          number(dataEnd) + ")");
        }
    }
    return inspection;
}

} // namespace veltrane::xa
