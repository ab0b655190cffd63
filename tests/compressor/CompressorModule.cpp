/*
 * Lets tests call the module's C functions as members of one object and run whole conversions
 * through them. The constructor loads the module and copies its entry points into the base part.
 * Compress and decompress each open a manager, load, ask for the size, convert, unload and
 * release, so two calls never share a manager. Failures reach the test as exceptions.
 */
#include "tests/compressor/CompressorModule.h"

#include "tests/support/TestSupport.h"

#include <stdexcept>

namespace veltrane::test {

CompressorModule::CompressorModule()
    : binding_(platform::SharedModule::load(builtProgramFolder() + IMAManagerModuleName)) {
    // Assigned in the body because the base part is built before binding_ exists.
    static_cast<IMAManagerEntryPoints&>(*this) = binding_.entries();
}

std::int32_t CompressorModule::open(std::int32_t blockSize, std::int32_t channels) const {
    return GetIMAManager(blockSize, 0, channels, IMAManagerIdentifier);
}

std::vector<std::uint8_t> CompressorModule::compress(const std::vector<std::int16_t>& samples,
                                                     int channels, int blockSize) const {
    const std::int32_t handle = open(blockSize, channels);
    if (handle < 0)
        throw std::runtime_error("GetIMAManager failed");
    const std::int32_t loaded = IMALoadSamples(handle, samples.empty() ? nullptr : samples.data(),
                                               static_cast<std::int32_t>(samples.size()));
    const std::int32_t byteLength = IMAGetCompressedSize(handle);
    // A negative size is an error code; it becomes an empty buffer here and is reported below.
    std::vector<std::uint8_t> codes(byteLength > 0 ? static_cast<std::size_t>(byteLength) : 0);
    const std::int32_t written = IMACompress(handle, codes.empty() ? nullptr : codes.data());
    IMAUnloadSamples(handle);
    ReleaseIMAManager(handle);
    // The results are checked only after the release, so a failed step does not leave the manager
    // open.
    if (loaded != IMA_HANDLER_SUCCESS || byteLength < 0 || written != byteLength)
        throw std::runtime_error("compression through the module failed");
    return codes;
}

std::vector<std::int16_t> CompressorModule::decompress(const std::vector<std::uint8_t>& codes,
                                                       int channels, int blockSize) const {
    const std::int32_t handle = open(blockSize, channels);
    if (handle < 0)
        throw std::runtime_error("GetIMAManager failed");
    const std::int32_t loaded = IMALoadCodes(handle, codes.empty() ? nullptr : codes.data(),
                                             static_cast<std::int32_t>(codes.size()));
    const std::int32_t sampleCount = IMAGetDecompressedSize(handle);
    std::vector<std::int16_t> samples(sampleCount > 0 ? static_cast<std::size_t>(sampleCount) : 0);
    const std::int32_t written = IMADecompress(handle, samples.empty() ? nullptr : samples.data());
    IMAUnloadCodes(handle);
    ReleaseIMAManager(handle);
    // As in compress, the count written must equal the count announced.
    if (loaded != IMA_HANDLER_SUCCESS || sampleCount < 0 || written != sampleCount)
        throw std::runtime_error("decompression through the module failed");
    return samples;
}

} // namespace veltrane::test
