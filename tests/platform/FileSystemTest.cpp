/*
 * Tries the file helpers on real files: copying without overwriting, creating unique files,
 * testing for existence and telling whether two paths mean one file. The tests put their files
 * into a TempFolder, call the helper and then look at the disk as well as at the result. A copy
 * reports a std::error_code, which is true on failure, so EXPECT_FALSE around it means that it
 * succeeded.
 */
#include "platform/FileSystem.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

#ifndef _WIN32
#include <sys/stat.h>
#endif

using namespace veltrane;
using veltrane::test::TempFolder;

TEST(CopyFileNoReplace, CopiesBytesAndPermissions) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX permission bits";
#else
    TempFolder folder;
    test::writeFileBytes(folder.file("in.wav"), {1, 2, 3, 4, 5});
    // A read-only source makes the order matter: the target must receive its bytes and still end
    // up without a write bit.
    chmod(folder.file("in.wav").c_str(), 0444);
    EXPECT_FALSE(platform::copyFileNoReplace(folder.file("in.wav"), folder.file("temp.wav")));
    EXPECT_EQ(test::readFileBytes(folder.file("temp.wav")),
              (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));
    struct stat info {};
    ASSERT_EQ(stat(folder.file("temp.wav").c_str(), &info), 0);
    // The mask removes the file type bits that st_mode also carries.
    EXPECT_EQ(info.st_mode & 0777, 0444u);
#endif
}

TEST(CopyFileNoReplace, NeverReplacesWhatStandsAtTheTarget) {
    TempFolder folder;
    test::writeFileBytes(folder.file("in.wav"), {1, 2, 3});
    test::writeFileBytes(folder.file("temp.wav"), {9});

    const std::error_code existing =
        platform::copyFileNoReplace(folder.file("in.wav"), folder.file("temp.wav"));
    EXPECT_EQ(existing, platform::Errc::AlreadyExists);
    EXPECT_EQ(platform::errorText(existing), "A file or folder with that name already exists");
    EXPECT_EQ(test::readFileBytes(folder.file("temp.wav")), std::vector<std::uint8_t>{9});
#ifndef _WIN32
    // The link dangles, as nothing exists at "elsewhere". A copy that followed it would create
    // that file, which the check below would notice.
    std::filesystem::create_symlink(folder.file("elsewhere"), folder.file("link.wav"));

    EXPECT_TRUE(platform::copyFileNoReplace(folder.file("in.wav"), folder.file("link.wav")));
    EXPECT_FALSE(std::filesystem::exists(folder.file("elsewhere")));
#endif
}

TEST(CopyFileNoReplace, MissingSourceGivesReasonAndNoTarget) {
    TempFolder folder;
    const std::error_code error =
        platform::copyFileNoReplace(folder.file("missing"), folder.file("temp"));
    ASSERT_TRUE(error);
#ifndef _WIN32
    EXPECT_EQ(platform::errorText(error), "No such file or directory");
#endif
    // A failed copy must not leave an empty target behind.
    EXPECT_FALSE(std::filesystem::exists(folder.file("temp")));
}

TEST(CreateUniqueFile, CreatesDistinctEmptyFilesWithPrefixAndExtension) {
    TempFolder folder;
    auto first = platform::createUniqueFile(folder.path(), "DA", ".tmp");
    // Same folder, prefix and extension as the first call, so only the generated part can keep the
    // names apart.
    auto second = platform::createUniqueFile(folder.path(), "DA", ".tmp");
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    const std::string name = std::filesystem::path(*first).filename().string();
    EXPECT_EQ(name.substr(0, 2), "DA");
    EXPECT_EQ(std::filesystem::path(*first).extension(), ".tmp");
    // The file exists already, with no bytes in it, so its name is taken from the moment the call
    // returns.
    EXPECT_EQ(std::filesystem::file_size(*first), 0u);
}

TEST(CreateUniqueFile, FailsInAMissingFolder) {
    TempFolder folder;
    EXPECT_FALSE(platform::createUniqueFile(folder.file("missing"), "DA", ".tmp"));
}

TEST(FileExists, IsTrueForFilesOnly) {
    TempFolder folder;
    // An empty file counts as a file; a folder and a missing name do not.
    test::writeFileBytes(folder.file("a"), {});
    EXPECT_TRUE(platform::fileExists(folder.file("a")));
    EXPECT_FALSE(platform::fileExists(folder.path()));
    EXPECT_FALSE(platform::fileExists(folder.file("b")));
}

TEST(IsSameFile, ComparesTheFilesNotTheSpellings) {
    TempFolder folder;
    test::writeFileBytes(folder.file("song.ogg"), {1});
    // Holds the same byte as song.ogg, so a comparison by content would wrongly call the two the
    // same.
    test::writeFileBytes(folder.file("other.ogg"), {1});
    std::filesystem::create_hard_link(folder.file("song.ogg"), folder.file("hard.ogg"));
    // The detour below runs through this folder, which has to exist for POSIX to resolve "sub/..".
    std::filesystem::create_directory(folder.file("sub"));
    const std::string viaSub = folder.file("sub") + "/../song.ogg";

    struct Row {
        const char* what;
        std::string a, b;
        bool same;
    };
    // Files that do not exist yet are still told apart by folder and name, provided the folder
    // exists. In a missing folder even two equal spellings give false.
    std::vector<Row> rows = {
        {"one spelling", folder.file("song.ogg"), folder.file("song.ogg"), true},
        {"a dot folder in between", folder.file("song.ogg"), folder.path() + "./song.ogg", true},
        {"a detour through a sub-folder", folder.file("song.ogg"), viaSub, true},
        {"a second hard link", folder.file("song.ogg"), folder.file("hard.ogg"), true},
        {"another file", folder.file("song.ogg"), folder.file("other.ogg"), false},
        {"a file still to be written, spelt twice", folder.file("new.xa"),
         folder.path() + "./new.xa", true},
        {"two files still to be written", folder.file("new.xa"), folder.file("new2.xa"), false},
        {"a missing folder", folder.file("none/a.xa"), folder.file("none/a.xa"), false},
    };
#ifdef _WIN32
    // Windows names ignore case, for a file still to be written too.
    rows.push_back({"another case", folder.file("song.ogg"), folder.file("SONG.OGG"), true});
    rows.push_back(
        {"another case, still to be written", folder.file("new.xa"), folder.file("NEW.XA"), true});
    rows.push_back({"backslashes", folder.file("song.ogg"), folder.path() + ".\\song.ogg", true});
#else
    // The link and its target count as one file, so the comparison looks through symbolic links.
    std::filesystem::create_symlink(folder.file("song.ogg"), folder.file("soft.ogg"));
    rows.push_back({"a symbolic link", folder.file("soft.ogg"), folder.file("song.ogg"), true});
#endif
    for (const Row& row : rows) {
        EXPECT_EQ(platform::isSameFile(row.a, row.b), row.same) << row.what;
    }
}
