// Getting a track's audio out of an XA file as interleaved 16-bit stereo
// samples, a bounded piece at a time, so that memory does not grow with the
// track whatever its header says.
#pragma once

#include "xa/ByteSource.h"
#include "xa/ImaBlockDecoder.h"
#include "xa/XAInspection.h"

#include <cstdint>
#include <span>

namespace veltrane::xa {

// Where extracted samples go: a WAV file, or nowhere when only the reading is
// exercised.
class PcmSink {
public:
    virtual ~PcmSink() = default;
    // Interleaved 16-bit stereo samples, a whole number of frames.
    virtual void write(std::span<const std::int16_t> samples) = 0;
};

// Frames that extractTrack delivers for a track of an inspection without
// errors, or whose only errors are truncations (then the frames of the data
// present). For IMA ADPCM the decoder tells what one block decodes to.
std::int64_t extractedFrameCount(const XAInspection& inspection, const XATrackLayout& track,
                                 const ImaBlockDecoder* decoder);

// Decodes one track of an inspection without errors (or with truncations
// only: then the whole frames or blocks present) into sink. decoder is
// needed for IMA ADPCM and must serve the header's BlockSize; PCM needs none.
// A trailing partial frame or block is left out. Throws ByteSourceError or
// ImaDecoderError, and whatever the sink throws.
void extractTrack(const ByteSource& source, const XAInspection& inspection,
                  const XATrackLayout& track, const ImaBlockDecoder* decoder, PcmSink& sink);

} // namespace veltrane::xa
