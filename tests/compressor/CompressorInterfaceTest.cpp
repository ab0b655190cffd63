// The module's C interface: its 18 names, its sizes, and its answers to bad
// arguments, unknown handles and calls out of order.
#include "tests/compressor/CompressorModule.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

using namespace veltrane;
using veltrane::test::CompressorModule;

namespace {

// The tests share one loaded module, so each must release the managers it opens.
// HandlesAreSmallIntegersFromZeroAndReused expects its first handle to be 0, which holds only
// while no earlier test has left a manager open.
class CompressorInterface : public ::testing::Test {
protected:
    static void SetUpTestSuite() { module_ = new CompressorModule(); }
    static void TearDownTestSuite() {
        delete module_;
        module_ = nullptr;
    }
    // A fatal failure in SetUp makes gtest skip the test body, so no test calls through an entry
    // point that was not found.
    void SetUp() override { ASSERT_TRUE(module_->isLoaded() && module_->hasAllEntryPoints()); }
    static CompressorModule* module_;
};

CompressorModule* CompressorInterface::module_ = nullptr;

// A manager that is released when the test ends.
struct OpenManager {
    // Keeps a reference to the module, which must therefore outlive this object. The handle may
    // hold a negative code when the open was refused, so tests check it before relying on it.
    OpenManager(const CompressorModule& module, int blockSize, int channels)
        : module(module), handle(module.open(blockSize, channels)) {}
    // Zero is a valid handle, so only negative values, the codes of a refused open, are skipped.
    ~OpenManager() {
        if (handle >= 0)
            module.ReleaseIMAManager(handle);
    }
    const CompressorModule& module;
    std::int32_t handle;
};

// A stereo block of 2048 bytes starts with two headers of 4 bytes, leaving 2040 code bytes, 1020
// per channel. Each byte holds two codes and each header holds one sample, so a channel has 1 +
// 2040 = 2041 samples and the block 4082. Sample counts in this interface cover both channels
// together.
TEST_F(CompressorInterface, SizesForTheEnginesStereoBlocks) {
    OpenManager manager(*module_, 2048, 2);
    ASSERT_GE(manager.handle, 0);
    const std::int32_t h = manager.handle;
    EXPECT_EQ(module_->IMAGetDecompSizeBySize(h, 2048), 4082);
    // Bytes that do not fill a block stand for no samples: 8191 bytes hold three whole blocks, and
    // the last 2047 bytes add nothing.
    EXPECT_EQ(module_->IMAGetDecompSizeBySize(h, 3 * 2048 + 2047), 3 * 4082);
    EXPECT_EQ(module_->IMAGetDecompSizeBySize(h, 0), 0);
    EXPECT_EQ(module_->IMAGetCompBlockSize(h), 2048);
    EXPECT_EQ(module_->IMAGetDecompBlockSize(h), 4082);
    EXPECT_EQ(module_->IMAGetCompSizeBySize(h, 0), 0);
    EXPECT_EQ(module_->IMAGetCompSizeBySize(h, 4082), 2048);
    // In this direction a partial block counts as a whole one. 4082 samples fill one block
    // exactly, one more frame (4084) needs a second, and a single frame (2) still takes 2048
    // bytes.
    EXPECT_EQ(module_->IMAGetCompSizeBySize(h, 4084), 4096);
    EXPECT_EQ(module_->IMAGetCompSizeBySize(h, 2), 2048);
}

TEST_F(CompressorInterface, SizesForMonoAndForOddBlockSizes) {
    OpenManager mono(*module_, 2048, 1);
    ASSERT_GE(mono.handle, 0);
    // Mono has one 4-byte header, so 2044 code bytes give 4088 codes, and the header's own sample
    // makes 4089.
    EXPECT_EQ(module_->IMAGetDecompBlockSize(mono.handle), 2 * 2044 + 1);
    EXPECT_EQ(module_->IMAGetDecompSizeBySize(mono.handle, 2048), 4089);
    // 9 code bytes do not split evenly between two channels: 4 each, one spare.
    OpenManager odd(*module_, 17, 2);
    ASSERT_GE(odd.handle, 0);
    // 17 - 8 = 9 code bytes. The 4 bytes per channel hold 8 codes, so with the header sample there
    // are 9 frames, or 18 samples; the spare byte adds none.
    EXPECT_EQ(module_->IMAGetDecompBlockSize(odd.handle), 2 * (1 + 2 * 4));
    // The smallest blocks: the headers and one byte of codes per channel.
    OpenManager smallest(*module_, 10, 2);
    ASSERT_GE(smallest.handle, 0);
    // 10 - 8 = 2 code bytes, one per channel, give two codes each. With the header sample that is
    // 3 frames, or 6 samples.
    EXPECT_EQ(module_->IMAGetDecompBlockSize(smallest.handle), 6);
    OpenManager largest(*module_, 65536, 2);
    ASSERT_GE(largest.handle, 0);
    // 65536 is the largest size accepted; GetIMAManagerRefusesBadArguments tries one byte more.
    // Two codes per byte shared by two channels come to one code per channel for each of the 65528
    // code bytes.
    EXPECT_EQ(module_->IMAGetDecompBlockSize(largest.handle), 2 * (1 + (65536 - 8)));
}

TEST_F(CompressorInterface, CompressedSizeIsWholeBlocks) {
    OpenManager manager(*module_, 2048, 2);
    // 2042 frames of two samples make 4084, the count passed to the load below.
    const std::vector<std::int16_t> samples(2 * 2041 + 2, 1000); // one frame into a second block
    ASSERT_EQ(module_->IMALoadSamples(manager.handle, samples.data(), 4084), IMA_HANDLER_SUCCESS);
    EXPECT_EQ(module_->IMAGetCompressedSize(manager.handle), 4096);
}

TEST_F(CompressorInterface, NullAddressWithNoSamplesLoadsAnEmptyTrack) {
    OpenManager manager(*module_, 2048, 2);
    // A null address is refused only when the count says there is something to read. An empty load
    // still counts as a load: the size is then 0, not IMA_HANDLER_NOTHING_LOADED.
    ASSERT_EQ(module_->IMALoadSamples(manager.handle, nullptr, 0), IMA_HANDLER_SUCCESS);
    EXPECT_EQ(module_->IMAGetCompressedSize(manager.handle), 0);
    // With no bytes to write, a null destination is accepted too, and the result is a length of 0.
    EXPECT_EQ(module_->IMACompress(manager.handle, nullptr), 0);
    EXPECT_EQ(module_->IMAUnloadSamples(manager.handle), IMA_HANDLER_SUCCESS);
    ASSERT_EQ(module_->IMALoadCodes(manager.handle, nullptr, 0), IMA_HANDLER_SUCCESS);
    EXPECT_EQ(module_->IMAGetDecompressedSize(manager.handle), 0);
    EXPECT_EQ(module_->IMADecompress(manager.handle, nullptr), 0);
}

TEST_F(CompressorInterface, OneManagerServesTwoTracksInTurn) {
    OpenManager manager(*module_, 2048, 2);
    // Two blocks of samples come first and one block second, so the sizes 4096 and 2048 show that
    // the second answer comes from the new track and not from the unloaded one.
    const std::vector<std::int16_t> first(4082 * 2, 500);
    const std::vector<std::int16_t> second(4082, -500);
    ASSERT_EQ(module_->IMALoadSamples(manager.handle, first.data(), 4082 * 2), IMA_HANDLER_SUCCESS);
    EXPECT_EQ(module_->IMAGetCompressedSize(manager.handle), 4096);
    EXPECT_EQ(module_->IMAUnloadSamples(manager.handle), IMA_HANDLER_SUCCESS);
    ASSERT_EQ(module_->IMALoadSamples(manager.handle, second.data(), 4082), IMA_HANDLER_SUCCESS);
    EXPECT_EQ(module_->IMAGetCompressedSize(manager.handle), 2048);
}

// One call to GetIMAManager that must be refused. The name appears in the failure message, since
// all the cases run in one loop.
struct ManagerArguments {
    std::string name;
    std::int32_t blockSize;
    std::int32_t flags;
    std::int32_t channels;
    const void* identifier;
    std::int32_t expected;
};

TEST_F(CompressorInterface, GetIMAManagerRefusesBadArguments) {
    // The 13 bytes not listed are zero. The address is readable but the content differs, which
    // leads to IMA_HANDLER_UNKNOWN_INTERFACE, while a null address is an invalid argument.
    const std::array<std::uint8_t, 16> otherIdentifier = {1, 2, 3};
    // Each row has a single bad argument and is otherwise acceptable, so the code returned belongs
    // to that argument. The first two rows sit just under the smallest blocks: 9 stereo bytes
    // leave one code byte for two channels, and 4 mono bytes hold the header alone.
    const ManagerArguments cases[] = {
        {"stereo block without room for a code", 9, 0, 2, IMAManagerIdentifier,
         IMA_HANDLER_INVALID_ARGUMENT},
        {"mono block without room for a code", 4, 0, 1, IMAManagerIdentifier,
         IMA_HANDLER_INVALID_ARGUMENT},
        {"zero block size", 0, 0, 2, IMAManagerIdentifier, IMA_HANDLER_INVALID_ARGUMENT},
        {"negative block size", -2048, 0, 2, IMAManagerIdentifier, IMA_HANDLER_INVALID_ARGUMENT},
        {"block size beyond the largest", (1 << 16) + 1, 0, 2, IMAManagerIdentifier,
         IMA_HANDLER_INVALID_ARGUMENT},
        {"no channels", 2048, 0, 0, IMAManagerIdentifier, IMA_HANDLER_INVALID_ARGUMENT},
        {"three channels", 2048, 0, 3, IMAManagerIdentifier, IMA_HANDLER_INVALID_ARGUMENT},
        {"negative channels", 2048, 0, -2, IMAManagerIdentifier, IMA_HANDLER_INVALID_ARGUMENT},
        {"unknown flags", 2048, 1, 2, IMAManagerIdentifier, IMA_HANDLER_INVALID_ARGUMENT},
        {"null identifier", 2048, 0, 2, nullptr, IMA_HANDLER_INVALID_ARGUMENT},
        {"other identifier", 2048, 0, 2, otherIdentifier.data(), IMA_HANDLER_UNKNOWN_INTERFACE},
    };
    for (const ManagerArguments& arguments : cases) {
        EXPECT_EQ(module_->GetIMAManager(arguments.blockSize, arguments.flags, arguments.channels,
                                         arguments.identifier),
                  arguments.expected)
            << arguments.name;
    }
    // This call answers yes or no: null gives 0 here, where GetIMAManager gives a negative code.
    EXPECT_EQ(module_->IsHeaderSupported(IMAManagerIdentifier), 1);
    EXPECT_EQ(module_->IsHeaderSupported(otherIdentifier.data()), 0);
    EXPECT_EQ(module_->IsHeaderSupported(nullptr), 0);
    EXPECT_EQ(module_->GetDLLVersion(), 0x01000000);
}

TEST_F(CompressorInterface, HandlesAreSmallIntegersFromZeroAndReused) {
    const std::int32_t first = module_->open(2048, 2);
    const std::int32_t second = module_->open(2048, 1);
    // These exact numbers need a module with no other manager open.
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(module_->ReleaseIMAManager(first), IMA_HANDLER_SUCCESS);
    // A second release must fail without touching the other manager, which still answers with its
    // mono size of 4089 below.
    EXPECT_EQ(module_->ReleaseIMAManager(first), IMA_HANDLER_INVALID_HANDLE);
    EXPECT_EQ(module_->IMAGetDecompBlockSize(second), 4089);
    const std::int32_t third = module_->open(2048, 2);
    // The freed number 0 is given out again although 1 is still in use. The size 4082 that follows
    // shows that the new manager is stereo and not mixed up with the mono one.
    EXPECT_EQ(third, 0);
    EXPECT_EQ(module_->IMAGetDecompBlockSize(third), 4082);
    EXPECT_EQ(module_->ReleaseIMAManager(third), IMA_HANDLER_SUCCESS);
    EXPECT_EQ(module_->ReleaseIMAManager(second), IMA_HANDLER_SUCCESS);
}

TEST_F(CompressorInterface, EveryEntryPointChecksItsHandle) {
    std::vector<std::int16_t> samples(4082);
    std::vector<std::uint8_t> bytes(2048);
    // No manager is opened after this release, so the number stays unused through the loop below;
    // another open would take it again and make it valid.
    const std::int32_t released = module_->open(2048, 2);
    ASSERT_GE(released, 0);
    ASSERT_EQ(module_->ReleaseIMAManager(released), IMA_HANDLER_SUCCESS);

    // These are the fifteen entry points that take a handle. The buffers hold one full stereo
    // block, 4082 samples or 2048 bytes, and the counts match, so the handle is the only thing
    // wrong. A new entry point with a handle needs a row here.
    const std::pair<const char*, std::function<std::int32_t(std::int32_t)>> calls[] = {
        {"ReleaseIMAManager", [&](std::int32_t h) { return module_->ReleaseIMAManager(h); }},
        {"IMALoadSamples",
         [&](std::int32_t h) { return module_->IMALoadSamples(h, samples.data(), 4082); }},
        {"IMAUnloadSamples", [&](std::int32_t h) { return module_->IMAUnloadSamples(h); }},
        {"IMALoadCodes",
         [&](std::int32_t h) { return module_->IMALoadCodes(h, bytes.data(), 2048); }},
        {"IMAUnloadCodes", [&](std::int32_t h) { return module_->IMAUnloadCodes(h); }},
        {"IMAGetCompBlockSize", [&](std::int32_t h) { return module_->IMAGetCompBlockSize(h); }},
        {"IMAGetDecompBlockSize",
         [&](std::int32_t h) { return module_->IMAGetDecompBlockSize(h); }},
        {"IMAGetCompressedSize", [&](std::int32_t h) { return module_->IMAGetCompressedSize(h); }},
        {"IMAGetDecompressedSize",
         [&](std::int32_t h) { return module_->IMAGetDecompressedSize(h); }},
        {"IMAGetCompSizeBySize",
         [&](std::int32_t h) { return module_->IMAGetCompSizeBySize(h, 4082); }},
        {"IMAGetDecompSizeBySize",
         [&](std::int32_t h) { return module_->IMAGetDecompSizeBySize(h, 2048); }},
        {"IMACompressBlock",
         [&](std::int32_t h) {
             return module_->IMACompressBlock(h, samples.data(), bytes.data());
         }},
        {"IMADecompressBlock",
         [&](std::int32_t h) {
             return module_->IMADecompressBlock(h, bytes.data(), samples.data());
         }},
        {"IMACompress", [&](std::int32_t h) { return module_->IMACompress(h, bytes.data()); }},
        {"IMADecompress",
         [&](std::int32_t h) { return module_->IMADecompress(h, samples.data()); }},
    };
    for (const auto& [name, call] : calls) {
        // The four handles are one already released, a negative one, a small one never opened, and
        // one far beyond the number of managers in use.
        for (std::int32_t handle : {released, -1, 7, 1 << 30}) {
            EXPECT_EQ(call(handle), IMA_HANDLER_INVALID_HANDLE) << name << " on handle " << handle;
        }
    }
}

TEST_F(CompressorInterface, NullAddressesAndBadCountsAreRefusedAndLoseNothing) {
    OpenManager manager(*module_, 2048, 2);
    const std::int32_t h = manager.handle;
    std::vector<std::int16_t> samples(4082, 100);
    std::vector<std::uint8_t> bytes(2048);
    ASSERT_EQ(module_->IMALoadSamples(h, samples.data(), 4082), IMA_HANDLER_SUCCESS);

    EXPECT_EQ(module_->IMALoadSamples(h, nullptr, 2), IMA_HANDLER_INVALID_ARGUMENT);
    // The other arguments are valid and 4081 is odd, so it cannot be split into stereo frames. The
    // -2 below is even, so there only the sign is wrong.
    EXPECT_EQ(module_->IMALoadSamples(h, samples.data(), 4081), IMA_HANDLER_INVALID_ARGUMENT)
        << "odd sample count for stereo";
    EXPECT_EQ(module_->IMALoadSamples(h, samples.data(), -2), IMA_HANDLER_INVALID_ARGUMENT);
    EXPECT_EQ(module_->IMACompress(h, nullptr), IMA_HANDLER_INVALID_ARGUMENT);
    // One full block from the first load is still there after three refused loads and a refused
    // compress, and it can still be compressed.
    EXPECT_EQ(module_->IMAGetCompressedSize(h), 2048) << "the earlier load is kept";
    EXPECT_EQ(module_->IMACompress(h, bytes.data()), 2048);

    EXPECT_EQ(module_->IMALoadCodes(h, nullptr, 2048), IMA_HANDLER_INVALID_ARGUMENT);
    EXPECT_EQ(module_->IMALoadCodes(h, bytes.data(), -1), IMA_HANDLER_INVALID_ARGUMENT);
    // The bytes now hold the block written by the IMACompress call above. The samples are still
    // loaded at this point: the test loads codes without unloading them first.
    ASSERT_EQ(module_->IMALoadCodes(h, bytes.data(), 2048), IMA_HANDLER_SUCCESS);
    EXPECT_EQ(module_->IMADecompress(h, nullptr), IMA_HANDLER_INVALID_ARGUMENT);
    // The refused IMADecompress keeps the loaded codes, so their size can still be asked for.
    EXPECT_EQ(module_->IMAGetDecompressedSize(h), 4082);

    // The block calls work on the caller's own buffers, and each address is checked separately.
    EXPECT_EQ(module_->IMACompressBlock(h, nullptr, bytes.data()), IMA_HANDLER_INVALID_ARGUMENT);
    EXPECT_EQ(module_->IMACompressBlock(h, samples.data(), nullptr), IMA_HANDLER_INVALID_ARGUMENT);
    EXPECT_EQ(module_->IMADecompressBlock(h, nullptr, samples.data()),
              IMA_HANDLER_INVALID_ARGUMENT);
    EXPECT_EQ(module_->IMADecompressBlock(h, bytes.data(), nullptr), IMA_HANDLER_INVALID_ARGUMENT);
    EXPECT_EQ(module_->IMAGetCompSizeBySize(h, -2), IMA_HANDLER_INVALID_ARGUMENT);
    // As with loading, a stereo count must be even and not negative.
    EXPECT_EQ(module_->IMAGetCompSizeBySize(h, 3), IMA_HANDLER_INVALID_ARGUMENT);
    EXPECT_EQ(module_->IMAGetDecompSizeBySize(h, -1), IMA_HANDLER_INVALID_ARGUMENT);
}

TEST_F(CompressorInterface, CountsWhoseSizesWouldNotFitAreRefused) {
    // The smallest mono block stands for 3 samples in 5 bytes, so the largest
    // sample count would need more bytes than a result can say.
    OpenManager smallest(*module_, 5, 1);
    ASSERT_GE(smallest.handle, 0);
    // 2147483647 samples in blocks of 3 need 715827883 blocks, or 3579139415 bytes, more than a
    // signed 32-bit result can hold.
    EXPECT_EQ(module_->IMAGetCompSizeBySize(smallest.handle, 0x7FFFFFFF),
              IMA_HANDLER_INVALID_ARGUMENT);
    OpenManager mono(*module_, 2048, 1);
    // 2147483647 bytes hold 1048575 whole blocks of 4089 samples, which is 4287623175. Cut to 32
    // bits this would turn negative and look like an error code of another kind.
    EXPECT_EQ(module_->IMAGetDecompSizeBySize(mono.handle, 0x7FFFFFFF),
              IMA_HANDLER_INVALID_ARGUMENT);
}

TEST_F(CompressorInterface, CallsOutOfOrderSayNothingIsLoaded) {
    OpenManager manager(*module_, 2048, 2);
    std::vector<std::uint8_t> bytes(2048);
    std::vector<std::int16_t> samples(4082);
    EXPECT_EQ(module_->IMAGetCompressedSize(manager.handle), IMA_HANDLER_NOTHING_LOADED);
    EXPECT_EQ(module_->IMACompress(manager.handle, bytes.data()), IMA_HANDLER_NOTHING_LOADED);
    EXPECT_EQ(module_->IMAGetDecompressedSize(manager.handle), IMA_HANDLER_NOTHING_LOADED);
    EXPECT_EQ(module_->IMADecompress(manager.handle, samples.data()), IMA_HANDLER_NOTHING_LOADED);
    // Unloading when nothing is loaded succeeds, so a caller may clean up without keeping track of
    // what it loaded.
    EXPECT_EQ(module_->IMAUnloadSamples(manager.handle), IMA_HANDLER_SUCCESS);
    EXPECT_EQ(module_->IMAUnloadCodes(manager.handle), IMA_HANDLER_SUCCESS);
    ASSERT_EQ(module_->IMALoadSamples(manager.handle, samples.data(), 4082), IMA_HANDLER_SUCCESS);
    ASSERT_EQ(module_->IMAUnloadSamples(manager.handle), IMA_HANDLER_SUCCESS);
    // After an unload the manager is back in its first state, unlike after an empty load, which
    // reports a size of 0.
    EXPECT_EQ(module_->IMAGetCompressedSize(manager.handle), IMA_HANDLER_NOTHING_LOADED);
}

// Several conversions may run side by side, each on its own manager.
TEST_F(CompressorInterface, ManagersWorkInParallelThreads) {
    // Twenty full stereo blocks.
    std::vector<std::int16_t> samples(2 * 2041 * 20);
    // Spreads the samples over -10000 to 9999 without a random source: index 0 gives -10000 and
    // index 1 gives 7919 - 10000 = -2081. The subtraction is unsigned and wraps, but narrowing to
    // 16 bits restores the negative value.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>((i * 7919) % 20000 - 10000);
    const auto expected = module_->compress(samples, 2);
    std::vector<std::vector<std::uint8_t>> results(4);
    {
        // The inner scope matters: each jthread joins when the vector is destroyed, so all results
        // are complete before they are compared. Each thread writes only its own element, and the
        // results vector must not grow while they run.
        std::vector<std::jthread> threads;
        for (auto& result : results)
            threads.emplace_back([&] { result = module_->compress(samples, 2); });
    }
    for (const auto& result : results)
        EXPECT_EQ(result, expected);
}

} // namespace
