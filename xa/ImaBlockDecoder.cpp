/*
 * Wraps one compressor manager so that it is either ready to decode or never constructed. The
 * constructor checks the module, then the manager, then the samples per block, and callers size
 * their output buffers from that last figure. Failures become ImaDecoderError.
 */
#include "xa/ImaBlockDecoder.h"

namespace veltrane::xa {

namespace {

std::string resultText(std::int32_t code) {
    return IMAResultText(code) + " (" + std::to_string(code) + ")";
}

} // namespace

ImaBlockDecoder::ImaBlockDecoder(std::int32_t blockByteLength, std::int32_t channelCount)
    : manager_(blockByteLength, channelCount), blockByteLength_(blockByteLength) {
    if (!manager_.moduleLoaded()) {
        throw ImaDecoderError("the compressor module is not loaded");
    }
    if (!manager_.isHeld()) {
        throw ImaDecoderError("the compressor module cannot decode " +
                              std::to_string(blockByteLength) + "-byte blocks of " +
                              std::to_string(channelCount) +
                              " channels: " + resultText(manager_.createResult()));
    }
    // The module counts the samples of all channels together, so for two channels 0 and 3 are both
    // refused below. A throw here still releases manager_, which is already constructed.
    const std::int32_t samplesPerBlock =
        manager_.entries().IMAGetDecompBlockSize(manager_.handle());
    // A block decodes to at least one frame; anything else would make every
    // size computed from it meaningless.
    if (samplesPerBlock < channelCount || samplesPerBlock % channelCount != 0) {
        throw ImaDecoderError("the compressor module gives " + std::to_string(samplesPerBlock) +
                              " samples for a block of " + std::to_string(blockByteLength) +
                              " bytes");
    }
    samplesPerBlock_ = samplesPerBlock;
}

void ImaBlockDecoder::decodeBlock(const std::uint8_t* block, std::int16_t* samples) const {
    // No lengths are passed along: the caller must provide a full block and room for
    // samplesPerBlock() samples. Only a negative result counts as failure.
    const std::int32_t result =
        manager_.entries().IMADecompressBlock(manager_.handle(), block, samples);
    if (result < 0) {
        throw ImaDecoderError("the compressor module failed to decode a block: " +
                              resultText(result));
    }
}

} // namespace veltrane::xa
