// The run-time bindings of the decoder and compressor modules, against the
// doubles: complete ones, and ones lacking exactly one entry point.
#include "engine/Audiere.h"
#include "engine/IMAHeader.h"

#include "platform/SharedModule.h"
#include "tests/doubles/FakeModules.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

using namespace veltrane;
using namespace veltrane::test;

namespace {

// True when the standard library search alone finds a module of that name,
// which would make "the module is missing" untestable on this machine.
bool standardSearchFinds(const char* fileName) {
    // The temporary module object dies with this statement, so the probe keeps no hold on what it
    // found.
    return platform::SharedModule::load(fileName).isLoaded();
}

int resolvedEntryCount(const IMAManagerEntryPoints& entries) {
    int count = 0;
    // The lambda is generic because the entries are function pointers of different types; only
    // whether each is null counts.
    IMAManagerEntryPoints::forEach(
        entries, [&](const char*, const auto& entry) { count += entry != nullptr ? 1 : 0; });
    return count;
}

} // namespace

TEST(AudiereBinding, RefusesAndFreesAModuleLackingAnyOneEntryPoint) {
    ASSERT_EQ(decoderEntryPointNames().size(), 21u);
    for (const std::string& missing : decoderEntryPointNames()) {
        SCOPED_TRACE("module without " + missing);
        // A new folder for each round gives the copy a new path, so a module from an earlier round
        // cannot be taken for this one.
        TempFolder folder;
        const std::string path =
            installModuleAs(fakeDecoderPathWithout(missing), folder.path(), AudiereModuleName);
        EXPECT_FALSE(LoadAudiere(folder.path()));
        // Asked before UnloadAudiere is called, so it shows that the refusal itself freed the
        // module.
        EXPECT_FALSE(isModuleLoaded(path));
        EXPECT_EQ(veltrane::AdrOpenSampleSource(folder.file("any.wav").c_str(), 0), nullptr);
        UnloadAudiere(); // after a refusal: harmless
    }
}

TEST(AudiereBinding, LoadsACompleteModuleFromTheGivenFolderAndFreesItOnce) {
    TempFolder folder;
    // Installed without a FakeDecoder, whose own handle would keep the module loaded and make the
    // checks after UnloadAudiere fail.
    const std::string path = installModuleAs(fakeDecoderPath(), folder.path(), AudiereModuleName);
    ASSERT_TRUE(LoadAudiere(folder.path()));
    EXPECT_TRUE(isModuleLoaded(path));
    // 2 and 1 are the double's default answers, so these calls show that the wrapper reaches the
    // module.
    EXPECT_EQ(veltrane::AdrGetSampleSize(audiere::SF_S16), 2);
    EXPECT_EQ(veltrane::AdrGetSampleSize(audiere::SF_U8), 1);

    UnloadAudiere();
    EXPECT_FALSE(isModuleLoaded(path));
    // A repeated unload finds nothing to free and must change nothing.
    UnloadAudiere();
    EXPECT_FALSE(isModuleLoaded(path));
    EXPECT_EQ(veltrane::AdrGetSampleSize(audiere::SF_S16), 0)
        << "no module, no entry point to call";
}

TEST(AudiereBinding, ReportsAMissingModule) {
    if (standardSearchFinds(AudiereModuleName)) {
        GTEST_SKIP() << AudiereModuleName << " is on the standard library path";
    }
    TempFolder emptyFolder;
    EXPECT_FALSE(LoadAudiere(emptyFolder.path()));
    UnloadAudiere();
}

TEST(AudiereBinding, RefusesAFileThatIsNoModule) {
    TempFolder folder;
    // The file exists under the right name but has no module format, so it is the loader that has
    // to reject it, not the search for the file.
    writeFileBytes(folder.file(AudiereModuleName), {'n', 'o', 't', ' ', 'E', 'L', 'F'});
    if (standardSearchFinds(AudiereModuleName)) {
        GTEST_SKIP() << AudiereModuleName << " is on the standard library path";
    }
    EXPECT_FALSE(LoadAudiere(folder.path()));
}

TEST(IMAHeaderBinding, LooksUpEveryNameAndKeepsAModuleLackingOneLoaded) {
    ASSERT_EQ(compressorEntryPointNames().size(), 18u);
    for (const std::string& missing : compressorEntryPointNames()) {
        SCOPED_TRACE("module without " + missing);
        TempFolder folder;
        const std::string path = installModuleAs(fakeCompressorPathWithout(missing), folder.path(),
                                                 IMAManagerModuleName);
        EXPECT_FALSE(LoadIMAManager(folder.path()));
        // Unlike the decoder binding, a refused compressor module stays loaded, so each round has
        // to end with UnloadIMAManager.
        EXPECT_TRUE(isModuleLoaded(path)) << "freed only by UnloadIMAManager";
        // 18 names less the missing one. A lookup that stopped at the first gap would leave only 2
        // entries when the third name is missing, and would reach 17 only for the last.
        EXPECT_EQ(resolvedEntryCount(IMAManagerEntries()), 17)
            << "the names after the missing one were looked up too";
        UnloadIMAManager();
        EXPECT_FALSE(isModuleLoaded(path));
    }
}

TEST(IMAHeaderBinding, ResolvesAllEntryPointsOfACompleteModule) {
    TempFolder folder;
    const std::string path =
        installModuleAs(fakeCompressorPath(), folder.path(), IMAManagerModuleName);
    ASSERT_TRUE(LoadIMAManager(folder.path()));
    EXPECT_EQ(resolvedEntryCount(IMAManagerEntries()), 18);
    // Calls through the table, since the count above only shows that the pointers are not null.
    EXPECT_EQ(IMAManagerEntries().IsHeaderSupported(IMAManagerGUID.data()), 1)
        << "the identifier's bytes are the ones the module serves";
    UnloadIMAManager();
    EXPECT_FALSE(isModuleLoaded(path));
    // Unloading must also clear the table; a pointer left in it would lead into unmapped code.
    EXPECT_EQ(resolvedEntryCount(IMAManagerEntries()), 0);
}

TEST(IMAHeaderBinding, ReportsAMissingModule) {
    if (standardSearchFinds(IMAManagerModuleName)) {
        GTEST_SKIP() << IMAManagerModuleName << " is on the standard library path";
    }
    TempFolder emptyFolder;
    EXPECT_FALSE(LoadIMAManager(emptyFolder.path()));
    UnloadIMAManager();
}

TEST(IMAHeaderBinding, NamesResultCodes) {
    // The codes are 32-bit patterns held in a signed type: 0x80010002 reads as -2147418110. The
    // unknown rows include the neighbours 1 and 0x80010003, so a lookup that goes by range or by
    // sign would be caught.
    const std::pair<std::int32_t, const char*> cases[] = {
        {0, "Handler_Success"},
        {static_cast<std::int32_t>(0x80010001), "Handler_InvalidHandle"},
        {-2147418110, "Handler_OutOfMemory"},
        {-1, "unknown error code"},
        {1, "unknown error code"},
        {static_cast<std::int32_t>(0x80010003), "unknown error code"},
        {INT32_MIN, "unknown error code"},
    };
    for (auto [code, text] : cases) {
        EXPECT_EQ(IMAResultText(code), text) << code;
    }
}

TEST(IMAHeaderBinding, IdentifierIsTheGuidInMemoryLayout) {
    // {472A60AB-896D-4E93-B769-59331647308D}: the 32-bit and the two 16-bit
    // fields little-endian, then the last eight bytes as written.
    const std::uint32_t data1 = 0x472A60AB;
    const std::uint16_t data2 = 0x896D;
    const std::uint16_t data3 = 0x4E93;
    const std::array<std::uint8_t, 8> data4 = {0xB7, 0x69, 0x59, 0x33, 0x16, 0x47, 0x30, 0x8D};
    std::array<std::uint8_t, 16> expected{};
    // Shifting out bytes gives the same result on any host byte order: 0x472A60AB becomes AB 60 2A
    // 47 at indexes 0 to 3.
    for (int index = 0; index < 4; ++index) {
        expected[index] = static_cast<std::uint8_t>(data1 >> (8 * index));
    }
    // Gives 6D 89 at indexes 4 and 5 and 93 4E at 6 and 7; data4 then fills 8 to 15 unswapped.
    for (int index = 0; index < 2; ++index) {
        expected[4 + index] = static_cast<std::uint8_t>(data2 >> (8 * index));
        expected[6 + index] = static_cast<std::uint8_t>(data3 >> (8 * index));
    }
    std::copy(data4.begin(), data4.end(), expected.begin() + 8);
    EXPECT_EQ(IMAManagerGUID, expected);
}
