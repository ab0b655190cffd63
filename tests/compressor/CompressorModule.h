// The real compressor module, loaded from the program's folder at run time,
// with its 18 entry points, and the calls a test makes through it.
#pragma once

#include "engine/IMAHeader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace veltrane::test {

// The module's entry points are the members of IMAManagerEntryPoints, made
// from the list in IMAMgr.h.
struct CompressorModule : IMAManagerEntryPoints {
    // Loads libIMAMgr.so from the program's folder; check isLoaded().
    CompressorModule();
    bool isLoaded() const { return binding_.isLoaded(); }
    // Whether every one of the 18 names was found.
    bool hasAllEntryPoints() const { return binding_.hasAllEntryPoints(); }

    // A manager for blockSize and channels, or a negative code.
    std::int32_t open(std::int32_t blockSize, std::int32_t channels) const;
    // The whole engine sequence: load, size, compress, unload, on a new manager.
    std::vector<std::uint8_t> compress(const std::vector<std::int16_t>& samples, int channels,
                                       int blockSize = 2048) const;
    // Decoding through IMALoadCodes / IMADecompress on a new manager.
    std::vector<std::int16_t> decompress(const std::vector<std::uint8_t>& codes, int channels,
                                         int blockSize = 2048) const;

private:
    IMAManagerBinding binding_;
};

// A suite of cases that share one loaded module, loaded once for all of them.
template <typename Case> class CompressorModuleSuite : public ::testing::TestWithParam<Case> {
protected:
    static void SetUpTestSuite() { module_ = std::make_unique<CompressorModule>(); }
    static void TearDownTestSuite() { module_.reset(); }
    static inline std::unique_ptr<CompressorModule> module_;
};

} // namespace veltrane::test
