// Compression of one track a piece of blocks at a time, so that a front end
// can show progress while the compressor works.
#pragma once

#include "engine/ConversionOptions.h"
#include "engine/IMAHeader.h"
#include "engine/Types.h"

#include <cstdint>

namespace veltrane {

// Replaces buffer's samples (a whole number of blocks of blockSampleCount
// 16-bit samples) with their compressed bytes, loading the compressor with a
// piece of blocks at a time and reporting progress after each. The compressor
// codes every block on its own, so the bytes equal those of one call for the
// whole buffer. False (logged, samples unloaded) when the compressor answers
// nonsense or the memory is not there.
bool CompressTrackBufferInPieces(const IMAManagerEntryPoints& ima, std::int32_t handle,
                                 int trackIndex, std::int32_t blockSampleCount, TBuffer& buffer,
                                 const ConversionProgress& progress);

} // namespace veltrane
