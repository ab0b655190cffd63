#include "TID3v2.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sys/stat.h>

using namespace veltrane;
using test::TempFolder;
using Bytes = std::vector<std::uint8_t>;

namespace {

// An ID3v2.3 header with the four size bytes as given and then tagBodyLength
// bytes of tag body.
Bytes tagOf(std::uint8_t flags, std::array<std::uint8_t, 4> sizeBytes, std::size_t tagBodyLength) {
    Bytes bytes{'I', 'D', '3', 3, 0, flags, sizeBytes[0], sizeBytes[1], sizeBytes[2], sizeBytes[3]};
    bytes.resize(bytes.size() + tagBodyLength, 0xAA);
    return bytes;
}

Bytes operator+(Bytes head, const Bytes& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

const Bytes Audio{0xFF, 0xFB, 0x90, 0x64, 1, 2, 3, 4, 5, 6, 7, 8};

struct StripCase {
    const char* name;
    Bytes content; // what the file holds before
    std::function<void(const std::string& path)> prepare;
    bool expectedResult;
    Bytes expectedContent;
};

} // namespace

TEST(StripID3v2Tag, TableOfFiles) {
    const Bytes wellFormed = tagOf(0, {0, 0, 1, 5}, 133) + Audio; // 128 + 5 body bytes
    // 0x90 read whole is 144; masked to seven bits it would be 16.
    const Bytes wholeByte = tagOf(0, {0, 0, 0, 0x90}, 144) + Audio;
    // The footer flag announces ten more bytes, which stay in the file.
    const Bytes footer =
        tagOf(0x10, {0, 0, 0, 4}, 4) + Bytes{'3', 'D', 'I', 3, 0, 0x10, 0, 0, 0, 4};
    const Bytes tooLong = tagOf(0, {0, 0, 1, 0}, 20) + Audio;
    const Bytes noId3 = Bytes{'I', 'D', '2', 3, 0, 0, 0, 0, 0, 2, 0, 0} + Audio;
    const auto readOnly = [](const std::string& path) { chmod(path.c_str(), 0444); };

    const std::vector<StripCase> cases{
        {"no file", {}, nullptr, false, {}},
        {"shorter than ten bytes",
         {'I', 'D', '3', 3, 0, 0, 0, 0, 0},
         {},
         false,
         {'I', 'D', '3', 3, 0, 0, 0, 0, 0}},
        {"no ID3 at the start", noId3, {}, false, noId3},
        {"well-formed tag", wellFormed, {}, true, Audio},
        {"size byte above 0x7F taken whole", wholeByte, {}, true, Audio},
        {"footer not counted", footer, {}, true, {'3', 'D', 'I', 3, 0, 0x10, 0, 0, 0, 4}},
        {"length beyond the end counts as 0", tooLong, {}, true, tooLong},
        {"tag is the whole file", tagOf(0, {0, 0, 0, 6}, 6), {}, true, {}},
        {"read-only file", wellFormed, readOnly, true, Audio},
    };

    for (const StripCase& row : cases) {
        SCOPED_TRACE(row.name);
        TempFolder folder;
        const std::string path = folder.file("temp.mp3");
        const bool exists = row.prepare != nullptr || !row.content.empty();
        if (exists) {
            test::writeFileBytes(path, row.content);
            if (row.prepare) {
                row.prepare(path);
            }
        }

        EXPECT_EQ(TID3v2().StripID3v2Tag(path), row.expectedResult);

        EXPECT_FALSE(std::filesystem::exists(path + "~"));
        if (exists) {
            EXPECT_EQ(test::readFileBytes(path), row.expectedContent);
            struct stat info {};
            ASSERT_EQ(stat(path.c_str(), &info), 0);
            EXPECT_TRUE(info.st_mode & S_IWUSR) << "left read-only";
        } else {
            EXPECT_FALSE(std::filesystem::exists(path));
        }
    }
}

TEST(StripID3v2Tag, NeverTouchesWhatStandsAtTheScratchPath) {
    TempFolder folder;
    const std::string path = folder.file("temp.mp3");
    const Bytes tagged = tagOf(0, {0, 0, 0, 4}, 4) + Audio;

    test::writeFileBytes(path, tagged);
    test::writeFileBytes(path + "~", {7, 7});
    EXPECT_FALSE(TID3v2().StripID3v2Tag(path));
    EXPECT_EQ(test::readFileBytes(path), tagged);
    EXPECT_EQ(test::readFileBytes(path + "~"), (Bytes{7, 7}));

    // A link at the scratch path is not followed to create its target.
    std::filesystem::remove(path + "~");
    std::filesystem::create_symlink(folder.file("elsewhere"), path + "~");
    EXPECT_FALSE(TID3v2().StripID3v2Tag(path));
    EXPECT_EQ(test::readFileBytes(path), tagged);
    EXPECT_FALSE(std::filesystem::exists(folder.file("elsewhere")));
    EXPECT_TRUE(std::filesystem::is_symlink(path + "~"));
}
