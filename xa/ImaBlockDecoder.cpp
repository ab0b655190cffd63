#include "xa/ImaBlockDecoder.h"

#include "engine/IMAHeader.h"

namespace veltrane::xa {

namespace {

std::string resultText(std::int32_t code) {
    return IMAResultText(code) + " (" + std::to_string(code) + ")";
}

} // namespace

ImaBlockDecoder::ImaBlockDecoder(std::int32_t blockByteLength, std::int32_t channelCount)
    : blockByteLength_(blockByteLength) {
    const IMAManagerEntryPoints& module = IMAManagerEntries();
    const std::int32_t handle =
        module.GetIMAManager(blockByteLength, 0, channelCount, IMAManagerGUID.data());
    if (handle < 0) {
        throw ImaDecoderError("the compressor module cannot decode " +
                              std::to_string(blockByteLength) + "-byte blocks of " +
                              std::to_string(channelCount) + " channels: " + resultText(handle));
    }
    handle_ = handle;
    const std::int32_t samplesPerBlock = module.IMAGetDecompBlockSize(handle_);
    // A block decodes to at least one frame; anything else would make every
    // size computed from it meaningless.
    if (samplesPerBlock < channelCount || samplesPerBlock % channelCount != 0) {
        module.ReleaseIMAManager(handle_);
        throw ImaDecoderError("the compressor module gives " + std::to_string(samplesPerBlock) +
                              " samples for a block of " + std::to_string(blockByteLength) +
                              " bytes");
    }
    samplesPerBlock_ = samplesPerBlock;
}

ImaBlockDecoder::~ImaBlockDecoder() {
    if (handle_ >= 0) {
        IMAManagerEntries().ReleaseIMAManager(handle_);
    }
}

void ImaBlockDecoder::decodeBlock(const std::uint8_t* block, std::int16_t* samples) const {
    const std::int32_t result = IMAManagerEntries().IMADecompressBlock(handle_, block, samples);
    if (result < 0) {
        throw ImaDecoderError("the compressor module failed to decode a block: " +
                              resultText(result));
    }
}

} // namespace veltrane::xa
