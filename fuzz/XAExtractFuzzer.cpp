// Feeds arbitrary bytes to the extraction, IMA ADPCM decoded by the real
// compressor module from the program's folder.
#include "fuzz/AllocationGuard.h"
#include "xa/ImaBlockDecoder.h"
#include "xa/TrackExtraction.h"
#include "xa/XAInspection.h"

#include "engine/IMAHeader.h"
#include "platform/FileSystem.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

using namespace veltrane;

// Counts what a WAV file would receive and checks it against the frame count
// announced before decoding.
class CountingSink : public xa::PcmSink {
public:
    void write(std::span<const std::int16_t> samples) override {
        if (samples.size() % xa::XAChannelCount != 0) {
            std::abort();
        }
        frameCount += static_cast<std::int64_t>(samples.size()) / xa::XAChannelCount;
    }
    std::int64_t frameCount = 0;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!LoadIMAManager(platform::programFolder())) {
        std::fprintf(stderr, "the compressor module cannot be loaded from %s\n",
                     platform::programFolder().c_str());
        std::exit(1);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Pieces of at most 256 KiB of track data, decoded to four times as many
    // bytes, whatever the header says.
    const fuzz::AllocationGuard guard(8 * size + 1024 * 1024);
    const xa::MemoryByteSource source({data, size});
    const xa::XAInspection inspection = xa::inspectXA(source);
    // A file cut short is read as far as it goes, as extract does.
    if (!inspection.onlyTruncated()) {
        return 0;
    }
    std::unique_ptr<xa::ImaBlockDecoder> decoder;
    if (inspection.format == xa::XATrackFormat::ImaAdpcm) {
        try {
            decoder = std::make_unique<xa::ImaBlockDecoder>(inspection.header->BlockSize,
                                                            xa::XAChannelCount);
        } catch (const xa::ImaDecoderError&) {
            return 0; // a block size the module refuses: reported, not decoded
        }
    }
    for (const xa::XATrackLayout& track : inspection.tracks) {
        if (!track.withinFile && !track.truncated) {
            std::abort();
        }
        CountingSink sink;
        xa::extractTrack(source, inspection, track, decoder.get(), sink);
        if (sink.frameCount != xa::extractedFrameCount(inspection, track, decoder.get())) {
            std::abort();
        }
    }
    return 0;
}
