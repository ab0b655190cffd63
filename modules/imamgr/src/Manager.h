// One compressor manager: a block layout, the compressed form of the samples
// loaded for compression, and the codes loaded for decoding. Each public
// member is one entry point's work on an already checked handle; it returns
// the entry point's result (a count or a result code) and throws only
// std::bad_alloc.
#pragma once

#include "modules/imamgr/codec/BlockLayout.h"
#include "modules/imamgr/codec/SearchBlockEncoder.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace veltrane::imamgr {

class Manager {
public:
    explicit Manager(const ima::BlockLayout& layout);

    std::int32_t loadSamples(const std::int16_t* samples, std::int32_t sampleCount);
    std::int32_t unloadSamples();
    std::int32_t compressedSize();
    std::int32_t compress(void* destination);

    std::int32_t loadCodes(const void* codes, std::int32_t byteLength);
    std::int32_t unloadCodes();
    std::int32_t decompressedSize();
    std::int32_t decompress(std::int16_t* destination);

    std::int32_t compBlockSize() const;
    std::int32_t decompBlockSize() const;
    std::int32_t compSizeBySize(std::int32_t sampleCount) const;
    std::int32_t decompSizeBySize(std::int32_t byteLength) const;

    std::int32_t compressBlock(const std::int16_t* samples, void* block);
    std::int32_t decompressBlock(const void* block, std::int16_t* samples);

private:
    // Compressed bytes for sampleCount samples, or empty when sampleCount is
    // not a whole number of frames or the size does not fit a result.
    std::optional<std::int64_t> compressedByteLength(std::int64_t sampleCount) const;

    const ima::BlockLayout layout_;
    const ima::SearchSettings settings_;
    // One caller at a time per manager; different managers work in parallel.
    std::mutex mutex_;
    std::optional<std::vector<std::uint8_t>> compressed_;   // set while samples are loaded
    std::optional<std::vector<std::uint8_t>> codes_;        // set while codes are loaded
    std::unique_ptr<ima::SearchBlockEncoder> blockEncoder_; // made on first IMACompressBlock
};

} // namespace veltrane::imamgr
