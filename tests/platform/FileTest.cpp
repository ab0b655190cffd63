#include "platform/File.h"
#include "platform/FileSystem.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace veltrane;
using Bytes = std::vector<std::uint8_t>;
using test::TempFolder;

namespace {

#ifndef _WIN32
mode_t modeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}
#endif

bool writeThrough(platform::WritableFile& file, const Bytes& bytes) {
    return file.write(bytes.data(), bytes.size()) == bytes.size();
}

} // namespace

TEST(InputFile, ReadsAtOffsetsAndStopsAtTheEnd) {
    TempFolder folder;
    test::writeFileBytes(folder.file("a"), {1, 2, 3, 4, 5});
    int error = -9;
    const auto file = platform::InputFile::open(folder.file("a"), error);
    ASSERT_TRUE(file.isOpen());
    EXPECT_EQ(error, 0);
    EXPECT_EQ(file.byteLength(), 5);
    Bytes bytes(4, 0);
    EXPECT_EQ(file.readAt(3, bytes.data(), 4), 2);
    EXPECT_EQ(bytes, (Bytes{4, 5, 0, 0}));
    EXPECT_EQ(file.readAt(5, bytes.data(), 4), 0);
}

TEST(InputFile, RefusesWhatIsNotARegularFileWithoutWaiting) {
    TempFolder folder;
    struct Row {
        const char* what;
        std::string path;
        int error;
    };
    std::vector<Row> rows{{"a folder", folder.path(), platform::NotRegularFile}};
#ifndef _WIN32
    // A FIFO without a writer would block an ordinary open for ever.
    ASSERT_EQ(::mkfifo(folder.file("fifo").c_str(), 0600), 0);
    rows.push_back({"a FIFO without a writer", folder.file("fifo"), platform::NotRegularFile});
    rows.push_back({"a device", "/dev/null", platform::NotRegularFile});
#else
    rows.push_back({"a device", "NUL", platform::NotRegularFile});
#endif
    for (const Row& row : rows) {
        int error = 0;
        const auto file = platform::InputFile::open(row.path, error);
        EXPECT_FALSE(file.isOpen()) << row.what;
        EXPECT_EQ(error, row.error) << row.what;
    }
    int error = 0;
    EXPECT_FALSE(platform::InputFile::open(folder.file("missing"), error).isOpen());
    EXPECT_NE(error, 0);
    EXPECT_NE(platform::errorText(error), "");
}

TEST(WritableFile, CreateNewNeverReplacesAnything) {
    TempFolder folder;
    test::writeFileBytes(folder.file("taken"), {9});
    int error = 0;
    EXPECT_FALSE(platform::WritableFile::createNew(folder.file("taken"), error).isOpen());
    EXPECT_EQ(error, platform::AlreadyExists);
    EXPECT_EQ(test::readFileBytes(folder.file("taken")), Bytes{9});

    auto file = platform::WritableFile::createNew(folder.file("new"), error);
    ASSERT_TRUE(file.isOpen());
    EXPECT_TRUE(writeThrough(file, {1, 2}));
    EXPECT_TRUE(file.seekTo(6));
    EXPECT_TRUE(writeThrough(file, {3}));
    EXPECT_EQ(file.flush(), 0);
    EXPECT_EQ(file.close(), 0);
    EXPECT_EQ(test::readFileBytes(folder.file("new")), (Bytes{1, 2, 0, 0, 0, 0, 3}));
}

TEST(WritableFile, OpenTruncatedCutsAFileAndRefusesSpecialFiles) {
    TempFolder folder;
    test::writeFileBytes(folder.file("old"), {1, 2, 3});
    int error = 0;
    auto file = platform::WritableFile::openTruncated(folder.file("old"), error);
    ASSERT_TRUE(file.isOpen());
    EXPECT_TRUE(writeThrough(file, {7}));
    EXPECT_EQ(file.close(), 0);
    EXPECT_EQ(test::readFileBytes(folder.file("old")), Bytes{7});

    EXPECT_FALSE(platform::WritableFile::openTruncated(folder.path(), error).isOpen());
    EXPECT_EQ(error, platform::NotRegularFile);
    EXPECT_EQ(platform::WritableFile::checkWritable(folder.path()), platform::IsFolder);
    EXPECT_EQ(platform::WritableFile::checkWritable(folder.file("missing")), 0);
    EXPECT_EQ(platform::WritableFile::checkWritable(folder.file("old")), 0);
#ifndef _WIN32
    ASSERT_EQ(::mkfifo(folder.file("fifo").c_str(), 0600), 0);
    for (const std::string& special : {folder.file("fifo"), std::string("/dev/null")}) {
        EXPECT_FALSE(platform::WritableFile::openTruncated(special, error).isOpen()) << special;
        EXPECT_EQ(error, platform::NotRegularFile) << special;
        EXPECT_EQ(platform::WritableFile::checkWritable(special), platform::NotRegularFile);
    }
#endif
}

TEST(WritableFile, ScratchFileOfAKilledRunIsTakenOverButAHeldOneIsNot) {
    TempFolder folder;
    const std::string scratch = folder.file(".out.xa.part");
    test::writeFileBytes(scratch, {1, 2, 3}); // left by a run that was killed
    int error = 0;
    auto held = platform::WritableFile::holdScratchFile(scratch, error);
    ASSERT_TRUE(held.isOpen()) << platform::errorText(error);
    EXPECT_EQ(std::filesystem::file_size(scratch), 0u);

    auto second = platform::WritableFile::holdScratchFile(scratch, error);
    EXPECT_FALSE(second.isOpen());
    EXPECT_EQ(error, platform::FileInUse);

    EXPECT_TRUE(writeThrough(held, {4}));
    EXPECT_EQ(held.close(), 0);
    EXPECT_EQ(test::readFileBytes(scratch), Bytes{4});
}

TEST(RenameNoReplace, KeepsWhatStandsAtTheTarget) {
    TempFolder folder;
    test::writeFileBytes(folder.file("a"), {1});
    test::writeFileBytes(folder.file("b"), {2});
    EXPECT_EQ(platform::renameNoReplace(folder.file("a"), folder.file("b")),
              platform::AlreadyExists);
    EXPECT_EQ(test::readFileBytes(folder.file("b")), Bytes{2});
    EXPECT_EQ(platform::renameNoReplace(folder.file("a"), folder.file("c")), 0);
    EXPECT_EQ(test::readFileBytes(folder.file("c")), Bytes{1});
    EXPECT_EQ(platform::renameOver(folder.file("c"), folder.file("b")), 0);
    EXPECT_EQ(test::readFileBytes(folder.file("b")), Bytes{1});
    EXPECT_FALSE(std::filesystem::exists(folder.file("c")));
}

TEST(ReplaceFileContent, KeepsTheTargetsIdentity) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX modes and inodes";
#else
    struct Row {
        const char* what;
        bool hardLinked;
        mode_t mode;
    };
    const Row rows[] = {
        {"a plain file", false, 0640},
        {"a file with a second hard link", true, 0644},
        {"a set-user-ID file", false, 04755},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempFolder folder;
        const std::string target = folder.file("target");
        test::writeFileBytes(target, {1, 2, 3});
        ASSERT_EQ(::chmod(target.c_str(), row.mode), 0);
        if (row.hardLinked) {
            std::filesystem::create_hard_link(target, folder.file("other"));
        }
        test::writeFileBytes(folder.file("new"), {7, 8});

        EXPECT_EQ(platform::replaceFileContent(folder.file("new"), target), 0);

        EXPECT_EQ(test::readFileBytes(target), (Bytes{7, 8}));
        EXPECT_FALSE(std::filesystem::exists(folder.file("new")));
        EXPECT_EQ(modeOf(target), row.mode);
        if (row.hardLinked) {
            EXPECT_EQ(test::readFileBytes(folder.file("other")), (Bytes{7, 8}));
            EXPECT_EQ(std::filesystem::hard_link_count(target), 2u);
        }
    }
#endif
}

TEST(ReadOnly, IsLiftedAndRestored) {
    TempFolder folder;
    const std::string path = folder.file("a");
    test::writeFileBytes(path, {1});
    EXPECT_EQ(platform::liftReadOnly(path), std::optional<bool>(false));
    std::filesystem::permissions(path, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
    EXPECT_EQ(platform::liftReadOnly(path), std::optional<bool>(true));
    EXPECT_EQ(platform::WritableFile::checkWritable(path), 0);
    EXPECT_TRUE(platform::restoreReadOnly(path));
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::owner_write,
              std::filesystem::perms::none);
    EXPECT_FALSE(platform::liftReadOnly(folder.file("missing")));
    // A read-only file can still be deleted, as POSIX allows.
    EXPECT_TRUE(platform::deleteFile(path));
}

TEST(WriteErrorText, NamesAFullDiskAndNumbersTheRest) {
#ifdef _WIN32
    const int diskFull[] = {112, 39}; // ERROR_DISK_FULL, ERROR_HANDLE_DISK_FULL
    const int other = 5;
#else
    const int diskFull[] = {ENOSPC, EDQUOT};
    const int other = EIO;
#endif
    for (const int error : diskFull) {
        EXPECT_EQ(platform::writeErrorText(error), "Disk full");
    }
    EXPECT_EQ(platform::writeErrorText(other), "I/O error " + std::to_string(other));
}

TEST(Paths, Utf8NamesSurviveTheWayThroughStdFilesystem) {
    TempFolder folder;
    const std::string name = "M\xC3\xA9lodie \xE2\x80\x94 \xE6\x9B\xB2 \xC3\xBC.mp3";
    const std::string path =
        platform::fromPath(platform::toPath(folder.path()) / platform::toPath(name));
    EXPECT_EQ(path, folder.path() + name);
    int error = 0;
    auto file = platform::WritableFile::createNew(path, error);
    ASSERT_TRUE(file.isOpen()) << platform::errorText(error);
    EXPECT_TRUE(writeThrough(file, {1}));
    EXPECT_EQ(file.close(), 0);
    EXPECT_TRUE(platform::fileExists(path));
    EXPECT_EQ(platform::fromPath(platform::toPath(path).filename()), name);
    EXPECT_TRUE(platform::isSameFile(path, folder.path() + "./" + name));
}
