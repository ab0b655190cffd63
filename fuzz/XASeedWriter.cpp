// Writes a few well-formed XA files into a folder, as the fuzzers' first
// corpus: made at fuzzing time, never kept in the repository.
#include "format/XAHeader.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace veltrane;

// Takes the header by value, so main can reuse one header for several seeds. Sizes are in bytes; a
// track1Size of 0 leaves the second track's fields as the caller set them.
void writeSeed(const std::string& path, TXAHeader header, std::size_t track0Size,
               std::size_t track1Size) {
    header.FixedTwo = 2;
    header.Track0Offset = XATrack0Offset;
    header.Track0Size = static_cast<std::int32_t>(track0Size);
    if (track1Size > 0) {
        header.Track1Offset = static_cast<std::int32_t>(track1OffsetAfter(header.Track0Size));
        header.Track1Size = static_cast<std::int32_t>(track1Size);
    }
    // The file ends exactly where its last track does, so the header's sizes hold for the bytes
    // present.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(
        header.Track1Offset != 0 ? header.Track1Offset + header.Track1Size
                                 : header.Track0Offset + header.Track0Size));
    const auto headerBytes = encodeXAHeader(header);
    std::copy(headerBytes.begin(), headerBytes.end(), bytes.begin());
    // Multiplying by 37 alone would repeat every 256 bytes; the shifted term adds 2 more each time
    // round, so neighbouring stretches differ. Byte 128 is 4736 + 1, which is 129 modulo 256.
    for (std::size_t i = XAHeaderByteLength; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 37 + (i >> 7));
    }
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::string folder = std::string(argv[1]) + "/";
    TXAHeader pcm;
    pcm.Magic = XAMagicDriverParallelLines;
    pcm.SampleRate = 22050;
    pcm.StreamRate = 22050 * 8;
    writeSeed(folder + "pcm-one-track.xa", pcm, 4000, 0);
    writeSeed(folder + "pcm-two-tracks.xa", pcm, 3000, 1000);
    TXAHeader ima;
    ima.Magic = XAMagicDriv3r;
    ima.SampleRate = 44100;
    ima.Compressed = 1;
    ima.BlockSize = XACompressedBlockSize;
    // Both tracks are whole numbers of blocks: three and one here, twenty and three with the
    // 36-byte blocks below.
    writeSeed(folder + "ima-2048.xa", ima, 3 * 2048, 2048);
    ima.BlockSize = 36;
    writeSeed(folder + "ima-36.xa", ima, 36 * 20, 36 * 3);
    return 0;
}
