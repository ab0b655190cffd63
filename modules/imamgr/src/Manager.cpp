/*
 * Keeps two independent stores for one block layout: the compressed form of loaded samples and a
 * copy of loaded codes. Samples are encoded while they load, so compress only copies bytes out,
 * whereas codes are kept as given and decoded on each decompress call. Both loads check their
 * input and fill a new buffer before they take the mutex to move it in, so a refused or failed
 * load leaves the old contents. An empty optional means nothing loaded, an empty vector a loaded
 * track of length 0.
 */
#include "modules/imamgr/src/Manager.h"

#include "modules/imamgr/codec/BlockFormat.h"
#include "modules/imamgr/codec/TrackCodec.h"
#include "modules/imamgr/include/IMAMgr.h"
#include "modules/imamgr/src/ParallelEncoder.h"

#include <cstring>
#include <limits>

namespace veltrane::imamgr {
namespace {

constexpr std::int64_t kLargestResult = std::numeric_limits<std::int32_t>::max();

} // namespace

// The same settings_ go to the track encoder and the single-block encoder; with different ones,
// compressBlock could give other bytes than loadSamples for the same block.
Manager::Manager(const ima::BlockLayout& layout) : layout_(layout), settings_() {}

std::optional<std::int64_t> Manager::compressedByteLength(std::int64_t sampleCount) const {
    // No value means a refused count, while 0 samples give a valid length of 0. With 2048-byte
    // stereo blocks, 4084 samples are 2042 frames, one more than a block holds, so they need 2
    // blocks or 4096 bytes.
    if (sampleCount < 0 || sampleCount % layout_.channelCount() != 0)
        return std::nullopt;
    const std::int64_t byteLength =
        layout_.blockCountForFrames(sampleCount / layout_.channelCount()) *
        layout_.blockByteLength();
    // Small blocks can need more bytes than there are samples: a 5-byte mono block holds 3, so
    // 2^31 - 1 samples would take 3,579,139,415 bytes.
    if (byteLength > kLargestResult)
        return std::nullopt;
    return byteLength;
}

std::int32_t Manager::loadSamples(const std::int16_t* samples, std::int32_t sampleCount) {
    // A negative count with a valid address passes here and is refused by compressedByteLength.
    if (samples == nullptr && sampleCount != 0)
        return IMA_HANDLER_INVALID_ARGUMENT;
    const auto byteLength = compressedByteLength(sampleCount);
    if (!byteLength)
        return IMA_HANDLER_INVALID_ARGUMENT;
    const std::int64_t frameCount = sampleCount / layout_.channelCount();
    std::vector<std::uint8_t> compressed(static_cast<std::size_t>(*byteLength));
    // An empty track skips the encoder, as samples may then be null.
    if (frameCount > 0)
        encodeTrack(layout_, settings_, samples, frameCount, compressed.data(),
                    encoderThreadCount(layout_.blockCountForFrames(frameCount)));
    // Encoding is finished by now, so other calls on this manager wait only for the move. Of two
    // loads at once, the one that gets here last stays.
    std::lock_guard lock(mutex_);
    compressed_ = std::move(compressed);
    return IMA_HANDLER_SUCCESS;
}

std::int32_t Manager::unloadSamples() {
    std::lock_guard lock(mutex_);
    compressed_.reset();
    return IMA_HANDLER_SUCCESS;
}

std::int32_t Manager::compressedSize() {
    std::lock_guard lock(mutex_);
    if (!compressed_)
        return IMA_HANDLER_NOTHING_LOADED;
    return static_cast<std::int32_t>(compressed_->size());
}

std::int32_t Manager::compress(void* destination) {
    std::lock_guard lock(mutex_);
    if (!compressed_)
        return IMA_HANDLER_NOTHING_LOADED;
    // Comes before the null test, because an empty track may be given a null destination.
    if (compressed_->empty())
        return 0;
    if (destination == nullptr)
        return IMA_HANDLER_INVALID_ARGUMENT;
    std::memcpy(destination, compressed_->data(), compressed_->size());
    return static_cast<std::int32_t>(compressed_->size());
}

std::int32_t Manager::loadCodes(const void* codes, std::int32_t byteLength) {
    if (byteLength < 0 || (codes == nullptr && byteLength != 0))
        return IMA_HANDLER_INVALID_ARGUMENT;
    const std::int64_t blockCount = layout_.wholeBlockCount(byteLength);
    // The limit is on decoded samples, not bytes: 2^31 - 1 bytes of 2048-byte stereo blocks are
    // 1,048,575 whole blocks, or 4,280,283,150 samples.
    if (blockCount * layout_.samplesPerBlock() > kLargestResult)
        return IMA_HANDLER_INVALID_ARGUMENT;
    const auto* bytes = static_cast<const std::uint8_t*>(codes);
    // Copies whole blocks only: of 5000 bytes in 2048-byte blocks, 4096 are kept. Null codes come
    // with a length of 0, which makes this an empty range.
    std::vector<std::uint8_t> copy(bytes, bytes + blockCount * layout_.blockByteLength());
    std::lock_guard lock(mutex_);
    codes_ = std::move(copy);
    return IMA_HANDLER_SUCCESS;
}

std::int32_t Manager::unloadCodes() {
    std::lock_guard lock(mutex_);
    codes_.reset();
    return IMA_HANDLER_SUCCESS;
}

std::int32_t Manager::decompressedSize() {
    std::lock_guard lock(mutex_);
    if (!codes_)
        return IMA_HANDLER_NOTHING_LOADED;
    // The cast cannot overflow, since loadCodes refused anything that decodes to more.
    return static_cast<std::int32_t>(
        layout_.wholeBlockCount(static_cast<std::int64_t>(codes_->size())) *
        layout_.samplesPerBlock());
}

std::int32_t Manager::decompress(std::int16_t* destination) {
    std::lock_guard lock(mutex_);
    if (!codes_)
        return IMA_HANDLER_NOTHING_LOADED;
    const std::int64_t blockCount =
        layout_.wholeBlockCount(static_cast<std::int64_t>(codes_->size()));
    if (blockCount == 0)
        return 0;
    if (destination == nullptr)
        return IMA_HANDLER_INVALID_ARGUMENT;
    // Decodes straight from codes_, so the lock is held throughout; a load or unload on another
    // thread would otherwise free the bytes being read.
    ima::decodeBlocks(layout_, codes_->data(), blockCount, destination);
    return static_cast<std::int32_t>(blockCount * layout_.samplesPerBlock());
}

std::int32_t Manager::compBlockSize() const {
    return layout_.blockByteLength();
}

std::int32_t Manager::decompBlockSize() const {
    return layout_.samplesPerBlock();
}

std::int32_t Manager::compSizeBySize(std::int32_t sampleCount) const {
    // Shares its arithmetic with loadSamples, so the size given here is the one that loading as
    // many samples produces.
    const auto byteLength = compressedByteLength(sampleCount);
    return byteLength ? static_cast<std::int32_t>(*byteLength) : IMA_HANDLER_INVALID_ARGUMENT;
}

std::int32_t Manager::decompSizeBySize(std::int32_t byteLength) const {
    if (byteLength < 0)
        return IMA_HANDLER_INVALID_ARGUMENT;
    const std::int64_t sampleCount =
        layout_.wholeBlockCount(byteLength) * layout_.samplesPerBlock();
    return sampleCount > kLargestResult ? IMA_HANDLER_INVALID_ARGUMENT
                                        : static_cast<std::int32_t>(sampleCount);
}

std::int32_t Manager::compressBlock(const std::int16_t* samples, void* block) {
    if (samples == nullptr || block == nullptr)
        return IMA_HANDLER_INVALID_ARGUMENT;
    std::lock_guard lock(mutex_);
    // Made on the first call and kept for later ones. If making it throws, the pointer stays empty
    // and the next call tries again. Calls share this encoder, so the lock is held until the block
    // is written.
    if (!blockEncoder_)
        blockEncoder_ = std::make_unique<ima::SearchBlockEncoder>(layout_, settings_);
    blockEncoder_->encodeBlock(samples, layout_.framesPerBlock(),
                               static_cast<std::uint8_t*>(block));
    return layout_.blockByteLength();
}

std::int32_t Manager::decompressBlock(const void* block, std::int16_t* samples) {
    if (samples == nullptr || block == nullptr)
        return IMA_HANDLER_INVALID_ARGUMENT;
    // Takes no lock, since it uses only the layout and the caller's memory.
    ima::decodeBlock(layout_, static_cast<const std::uint8_t*>(block), samples);
    return layout_.samplesPerBlock();
}

} // namespace veltrane::imamgr
