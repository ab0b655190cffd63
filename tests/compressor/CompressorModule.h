// The real compressor module, loaded from the program's folder at run time,
// with its 18 entry points, and the calls a test makes through it.
#pragma once

#include "SharedModule.h"

#include <IMAMgr.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace veltrane::test {

inline constexpr std::array<std::uint8_t, 16> kManagerIdentifier = {
    0xAB, 0x60, 0x2A, 0x47, 0x6D, 0x89, 0x93, 0x4E, 0xB7, 0x69, 0x59, 0x33, 0x16, 0x47, 0x30, 0x8D};

struct CompressorModule {
    // Loads libIMAMgr.so from the program's folder; check isLoaded().
    CompressorModule();
    bool isLoaded() const { return module.isLoaded(); }
    // Whether every one of the 18 names was found.
    bool hasAllEntryPoints() const;

    // A manager for blockSize and channels, or a negative code.
    std::int32_t open(std::int32_t blockSize, std::int32_t channels) const;
    // The whole engine sequence: load, size, compress, unload, on a new manager.
    std::vector<std::uint8_t> compress(const std::vector<std::int16_t>& samples, int channels,
                                       int blockSize = 2048) const;
    // Decoding through IMALoadCodes / IMADecompress on a new manager.
    std::vector<std::int16_t> decompress(const std::vector<std::uint8_t>& codes, int channels,
                                         int blockSize = 2048) const;

    platform::SharedModule module;
    decltype(&::GetIMAManager) GetIMAManager = nullptr;
    decltype(&::ReleaseIMAManager) ReleaseIMAManager = nullptr;
    decltype(&::IMALoadSamples) IMALoadSamples = nullptr;
    decltype(&::IMAUnloadSamples) IMAUnloadSamples = nullptr;
    decltype(&::IMALoadCodes) IMALoadCodes = nullptr;
    decltype(&::IMAUnloadCodes) IMAUnloadCodes = nullptr;
    decltype(&::IMAGetCompBlockSize) IMAGetCompBlockSize = nullptr;
    decltype(&::IMAGetDecompBlockSize) IMAGetDecompBlockSize = nullptr;
    decltype(&::IMAGetCompressedSize) IMAGetCompressedSize = nullptr;
    decltype(&::IMAGetDecompressedSize) IMAGetDecompressedSize = nullptr;
    decltype(&::IMAGetCompSizeBySize) IMAGetCompSizeBySize = nullptr;
    decltype(&::IMAGetDecompSizeBySize) IMAGetDecompSizeBySize = nullptr;
    decltype(&::IMACompressBlock) IMACompressBlock = nullptr;
    decltype(&::IMADecompressBlock) IMADecompressBlock = nullptr;
    decltype(&::IMACompress) IMACompress = nullptr;
    decltype(&::IMADecompress) IMADecompress = nullptr;
    decltype(&::IsHeaderSupported) IsHeaderSupported = nullptr;
    decltype(&::GetDLLVersion) GetDLLVersion = nullptr;
};

// A suite of cases that share one loaded module, loaded once for all of them.
template <typename Case> class CompressorModuleSuite : public ::testing::TestWithParam<Case> {
protected:
    static void SetUpTestSuite() { module_ = std::make_unique<CompressorModule>(); }
    static void TearDownTestSuite() { module_.reset(); }
    static inline std::unique_ptr<CompressorModule> module_;
};

} // namespace veltrane::test
