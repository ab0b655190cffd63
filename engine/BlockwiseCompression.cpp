/*
 * Compresses a track through the IMA entry points in pieces of about 1 MiB of samples, gathering
 * the output in a second buffer that replaces the samples only when all pieces are done. Each
 * piece is loaded, sized, compressed and unloaded in that order, and each failure return unloads
 * first and leaves the caller's buffer as it was.
 */
#include "engine/BlockwiseCompression.h"

#include "engine/Log.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <string>

namespace veltrane {

namespace {

// Bytes of samples handed to the compressor in one piece.
constexpr std::size_t pieceSampleByteLength = 1024 * 1024;

void logNonsense(std::int32_t compressedByteLength, int trackIndex) {
    LogLine("Error: The IMA compressor answered nonsense (a compressed size of " +
            std::to_string(compressedByteLength) + " bytes for track #" +
            std::to_string(trackIndex) + ").");
}

} // namespace

bool CompressTrackBufferInPieces(const IMAManagerEntryPoints& ima, std::int32_t handle,
                                 int trackIndex, std::int32_t blockSampleCount, TBuffer& buffer,
                                 const ConversionProgress& progress) {
    // Two bytes a sample. blockSampleCount must be above zero, because this size is a divisor in
    // the next two steps.
    const std::size_t blockSampleByteLength = 2 * static_cast<std::size_t>(blockSampleCount);
    const std::size_t blockCount = buffer.size() / blockSampleByteLength;
    // At least one block, or a block larger than 1 MiB would give pieces of zero blocks and the
    // loop would never advance. With 1000 samples a block, 1048576 / 2000 gives 524 blocks a
    // piece, so 1300 blocks go as 524, 524 and 252.
    const std::size_t blocksPerPiece =
        std::max<std::size_t>(1, pieceSampleByteLength / blockSampleByteLength);
    // The compressed bytes go to a buffer of their own, a quarter of the
    // samples' size, so that no piece can overwrite samples not yet read.
    TBuffer compressed;
    // progress must hold a callable: calling an empty std::function throws.
    progress(ConversionStage::Compressing, trackIndex, 0.0);
    // An empty track still makes the compressor's calls once, as the window's
    // run does.
    std::size_t block = 0;
    do {
        const std::size_t pieceBlockCount = std::min(blocksPerPiece, blockCount - block);
        const auto* samples = pieceBlockCount == 0
                                  ? nullptr
                                  : reinterpret_cast<const std::int16_t*>(
                                        buffer.data() + block * blockSampleByteLength);
        ima.IMALoadSamples(handle, samples,
                           static_cast<std::int32_t>(pieceBlockCount * blockSampleCount));
        const std::int32_t pieceByteLength = ima.IMAGetCompressedSize(handle);
        if (pieceByteLength < 0) {
            logNonsense(pieceByteLength, trackIndex);
            ima.IMAUnloadSamples(handle);
            return false;
        }
        // Kept as an offset, not a pointer: resize may move the storage, so the address for
        // IMACompress is taken after it.
        const std::size_t written = compressed.size();
        try {
            compressed.resize(written + static_cast<std::size_t>(pieceByteLength));
        } catch (const std::bad_alloc&) {
            LogLine("Error: Not enough memory to compress track #" + std::to_string(trackIndex) +
                    ".");
            ima.IMAUnloadSamples(handle);
            return false;
        } catch (const std::length_error&) {
            logNonsense(pieceByteLength, trackIndex);
            ima.IMAUnloadSamples(handle);
            return false;
        }
        ima.IMACompress(handle, compressed.data() + written);
        ima.IMAUnloadSamples(handle);
        block += pieceBlockCount;
        // An empty track reports 1.0, since 0 / 0 would give NaN. With 1300 blocks in pieces of
        // 524, the first report is 524 / 1300, about 0.40.
        progress(ConversionStage::Compressing, trackIndex,
                 blockCount == 0 ? 1.0
                                 : static_cast<double>(block) / static_cast<double>(blockCount));
    } while (block < blockCount);
    buffer.swap(compressed);
    TBuffer().swap(compressed);
    return true;
}

} // namespace veltrane
