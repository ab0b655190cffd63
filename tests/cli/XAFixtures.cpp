/*
 * Builds XA files in memory and reads WAV files back as samples. A header from pcmHeader, or one a
 * test has filled itself, goes to xaFileBytes, which places the track bytes wherever that header
 * says. The header is not checked against the tracks, so a test can also build a file whose fields
 * disagree with its content.
 */
#include "tests/cli/XAFixtures.h"

#include <sndfile.h>

#include <algorithm>
#include <stdexcept>

namespace veltrane::test {

TXAHeader pcmHeader(TGame game, std::int32_t sampleRate, std::int32_t track0Size,
                    std::int32_t track1Size) {
    TXAHeader header;
    header.Magic = magicOf(game);
    header.SampleRate = sampleRate;
    header.Track0Offset = XATrack0Offset;
    header.Track0Size = track0Size;
    // A negative size means no second track and leaves its fields at their defaults; zero still
    // gives an empty second track an offset.
    if (track1Size >= 0) {
        header.Track1Offset = static_cast<std::int32_t>(track1OffsetAfter(track0Size));
        header.Track1Size = track1Size;
    }
    header.StreamRate = sampleRate * 8;
    return header;
}

std::vector<std::uint8_t> xaFileBytes(const TXAHeader& header,
                                      const std::vector<std::uint8_t>& track0,
                                      const std::vector<std::uint8_t>& track1) {
    const auto headerBytes = encodeXAHeader(header);
    std::vector<std::uint8_t> file(headerBytes.begin(), headerBytes.end());
    const auto place = [&file](std::int64_t offset, const std::vector<std::uint8_t>& bytes) {
        if (offset < XAHeaderByteLength || bytes.empty()) {
            return;
        }
        const auto end = static_cast<std::size_t>(offset) + bytes.size();
        // Only ever grows the file, filling a gap with zeros: 50 bytes at offset 100 turn 40 bytes
        // into 150.
        file.resize(std::max(file.size(), end));
        std::copy(bytes.begin(), bytes.end(), file.begin() + offset);
    };
    place(header.Track0Offset, track0);
    place(header.Track1Offset, track1);
    return file;
}

std::vector<std::uint8_t> pcmBytes(const std::vector<std::int16_t>& samples) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(samples.size() * 2);
    for (const std::int16_t sample : samples) {
        // Made unsigned before the shift: -2 becomes 0xFFFE and is stored as FE FF.
        const auto bits = static_cast<std::uint16_t>(sample);
        bytes.push_back(static_cast<std::uint8_t>(bits));
        bytes.push_back(static_cast<std::uint8_t>(bits >> 8));
    }
    return bytes;
}

WavContent readWav(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        throw std::runtime_error("cannot read " + path + ": " + sf_strerror(nullptr));
    }
    WavContent content;
    content.channels = info.channels;
    content.sampleRate = info.samplerate;
    content.samples.resize(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_short(file, content.samples.data(), info.frames);
    sf_close(file);
    // libsndfile converts other sample formats to 16 bits silently, so the file's own format is
    // checked, after closing it so that the throw leaks nothing.
    if ((info.format & SF_FORMAT_SUBMASK) != SF_FORMAT_PCM_16) {
        throw std::runtime_error(path + " does not hold 16-bit PCM");
    }
    return content;
}

} // namespace veltrane::test
