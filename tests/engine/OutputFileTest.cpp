// The XA file on disk: what stands at the path changes only when the new file
// is closed complete, and only into a regular file.
#include "OutputFile.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

#ifdef _WIN32
#include <windows.h>
#else
#include <fstream>
#endif

using namespace veltrane;
using Bytes = std::vector<std::uint8_t>;
using test::TempFolder;

namespace {

bool writeBytes(OutputFile& file, const Bytes& bytes) {
    return file.write(bytes.data(), bytes.size()) == bytes.size();
}

} // namespace

TEST(DiskOutputFile, PutsTheNewFileInPlaceOnlyWhenItIsClosed) {
    TempFolder folder;
    const std::string path = folder.file("music.xa");
    const std::string scratch = DiskOutputFile::scratchPathFor(path);
    test::writeFileBytes(path, Bytes(100, 1));

    DiskOutputFile file;
    ASSERT_TRUE(file.open(path));
    EXPECT_TRUE(writeBytes(file, {1, 2, 3}));
    EXPECT_TRUE(file.seekTo(10));
    EXPECT_TRUE(writeBytes(file, {4}));
    EXPECT_EQ(test::readFileBytes(path), Bytes(100, 1)) << "the previous file until the close";
    EXPECT_TRUE(std::filesystem::exists(scratch));

    EXPECT_EQ(file.close(), 0);
    EXPECT_EQ(test::readFileBytes(path), (Bytes{1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 4}));
    EXPECT_FALSE(std::filesystem::exists(scratch));
}

TEST(DiskOutputFile, DiscardingOrDyingOpenKeepsThePreviousFile) {
    TempFolder folder;
    const std::string path = folder.file("music.xa");
    test::writeFileBytes(path, Bytes(100, 1));
    {
        DiskOutputFile file;
        ASSERT_TRUE(file.open(path));
        EXPECT_TRUE(writeBytes(file, {1, 2, 3}));
        file.discard();
        EXPECT_FALSE(file.isOpen());
    }
    {
        DiskOutputFile abandoned;
        ASSERT_TRUE(abandoned.open(path));
        EXPECT_TRUE(writeBytes(abandoned, {1, 2, 3}));
    }
    EXPECT_EQ(test::readFileBytes(path), Bytes(100, 1));
    EXPECT_FALSE(std::filesystem::exists(DiskOutputFile::scratchPathFor(path)));
}

TEST(DiskOutputFile, RefusesAPathThatIsNoFileToWrite) {
    TempFolder folder;
    std::filesystem::create_directory(folder.file("sub"));
    test::writeFileBytes(folder.file("read-only.xa"), {9});
    std::filesystem::permissions(folder.file("read-only.xa"), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
    struct Row {
        const char* what;
        std::string path;
    };
    std::vector<Row> rows{{"a folder", folder.file("sub")},
                          {"a missing folder", folder.file("none/music.xa")}};
#ifdef _WIN32
    rows.push_back({"a device", "NUL"});
    rows.push_back({"a read-only file", folder.file("read-only.xa")});
#else
    rows.push_back({"a device", "/dev/null"});
#endif
    for (const Row& row : rows) {
        DiskOutputFile file;
        EXPECT_FALSE(file.open(row.path)) << row.what;
        EXPECT_FALSE(file.isOpen()) << row.what;
    }
    EXPECT_EQ(test::readFileBytes(folder.file("read-only.xa")), Bytes{9});
    std::filesystem::permissions(folder.file("read-only.xa"), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
}

// Another program reading the previous file (a game playing it) is never
// disturbed: on POSIX it goes on reading the previous content while the path
// gets the new file; on Windows a reader that allows no writing keeps the file
// from being replaced at all, and nothing is lost.
TEST(DiskOutputFile, AFileHeldOpenElsewhereLosesNothing) {
    TempFolder folder;
    const std::string path = folder.file("music.xa");
    test::writeFileBytes(path, Bytes(100, 1));
#ifdef _WIN32
    const HANDLE reader = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    DiskOutputFile file;
    EXPECT_FALSE(file.open(path));
    ::CloseHandle(reader);
    EXPECT_EQ(test::readFileBytes(path), Bytes(100, 1));
#else
    std::ifstream reader(path, std::ios::binary);
    DiskOutputFile file;
    ASSERT_TRUE(file.open(path));
    EXPECT_TRUE(writeBytes(file, {5, 6}));
    EXPECT_EQ(file.close(), 0);
    EXPECT_EQ(test::readFileBytes(path), (Bytes{5, 6}));
    std::vector<char> seen(100);
    reader.read(seen.data(), 100);
    EXPECT_EQ(reader.gcount(), 100);
    EXPECT_EQ(seen, std::vector<char>(100, 1));
#endif
    EXPECT_FALSE(std::filesystem::exists(DiskOutputFile::scratchPathFor(path)));
}
