// Decoding of IMA ADPCM blocks through the compressor module's own decoder, so
// that extracted audio sounds exactly as the module's round trip does.
#pragma once

#include "engine/IMAHeader.h"

#include <cstdint>
#include <stdexcept>
#include <string>

namespace veltrane::xa {

class ImaDecoderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One compressor manager, for blocks of one size; released with the object.
// The module must have been loaded (LoadIMAManager gave true) and stay loaded
// while the object lives.
class ImaBlockDecoder {
public:
    // Throws ImaDecoderError with the module's reason when it refuses the
    // block size or channel count.
    ImaBlockDecoder(std::int32_t blockByteLength, std::int32_t channelCount);

    std::int32_t blockByteLength() const { return blockByteLength_; }
    // 16-bit samples of all channels together that one block decodes to.
    std::int32_t samplesPerBlock() const { return samplesPerBlock_; }
    // Decodes blockByteLength() bytes into samplesPerBlock() samples.
    void decodeBlock(const std::uint8_t* block, std::int16_t* samples) const;

private:
    IMAManager manager_;
    std::int32_t blockByteLength_ = 0;
    std::int32_t samplesPerBlock_ = 0;
};

} // namespace veltrane::xa
