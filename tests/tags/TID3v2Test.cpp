/*
 * Checks StripID3v2Tag on small files built byte by byte, comparing both its result and the bytes
 * left on disk. The first test runs a table of headers, well-formed and not; the others look at
 * what surrounds the content: the scratch path (the file's name with "~" added), permissions,
 * links and things that are not regular files. Each case works in a temporary folder of its own,
 * so nothing carries over from one to the next. Tests that need POSIX modes, links or pipes are
 * left out on Windows.
 */
#include "tags/TID3v2.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#ifndef _WIN32
#include <sys/stat.h>
#endif

using namespace veltrane;
using test::TempFolder;
using Bytes = std::vector<std::uint8_t>;

namespace {

// An ID3v2.3 header with the four size bytes as given and then tagBodyLength
// bytes of tag body.
Bytes tagOf(std::uint8_t flags, std::array<std::uint8_t, 4> sizeBytes, std::size_t tagBodyLength) {
    // The size bytes and the real body length are separate arguments, so that a header can
    // announce a length the file does not have. The filler 0xAA does not occur in Audio, so
    // leftover tag bytes show up in a comparison.
    Bytes bytes{'I', 'D', '3', 3, 0, flags, sizeBytes[0], sizeBytes[1], sizeBytes[2], sizeBytes[3]};
    bytes.resize(bytes.size() + tagBodyLength, 0xAA);
    return bytes;
}

// Takes the head by value, so that a chain of pieces appends to a temporary and leaves the named
// constants as they are.
Bytes operator+(Bytes head, const Bytes& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// What must remain after a tag is removed. It does not start with "ID3", so it also serves as a
// file without a tag.
const Bytes Audio{0xFF, 0xFB, 0x90, 0x64, 1, 2, 3, 4, 5, 6, 7, 8};

struct StripCase {
    const char* name;
    Bytes content; // what the file holds before
    // Runs after the content is written. When it is set, empty content means an empty file; when
    // it is not, empty content means that there is no file at all.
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
    // The size bytes 1, 0 announce 128 bytes, but only 20 + 12 = 32 follow the header. The table
    // expects true here with the content unchanged.
    const Bytes tooLong = tagOf(0, {0, 0, 1, 0}, 20) + Audio;
    // Differs from a tag in the third letter alone; the rest would pass for a header with a
    // two-byte body.
    const Bytes noId3 = Bytes{'I', 'D', '2', 3, 0, 0, 0, 0, 0, 2, 0, 0} + Audio;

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

        // Checked for failing rows too: no row may leave a scratch file behind.
        EXPECT_FALSE(std::filesystem::exists(path + "~"));
        if (exists) {
            EXPECT_EQ(test::readFileBytes(path), row.expectedContent);
        } else {
            // A missing file must not be created by the attempt.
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
    // The file does carry a tag, so the occupied scratch path is what makes this call fail.
    EXPECT_FALSE(TID3v2().StripID3v2Tag(path));
    EXPECT_EQ(test::readFileBytes(path), tagged);
    EXPECT_EQ(test::readFileBytes(path + "~"), (Bytes{7, 7}));

#ifndef _WIN32
    // A link at the scratch path is not followed to create its target.
    std::filesystem::remove(path + "~");
    // The link dangles: creating a file through it would make "elsewhere" appear, which the checks
    // below would notice.
    std::filesystem::create_symlink(folder.file("elsewhere"), path + "~");
    EXPECT_FALSE(TID3v2().StripID3v2Tag(path));
    EXPECT_EQ(test::readFileBytes(path), tagged);
    EXPECT_FALSE(std::filesystem::exists(folder.file("elsewhere")));
    EXPECT_TRUE(std::filesystem::is_symlink(path + "~"));
#endif
}

// Read-only is the one mode bit that Windows keeps too.
TEST(StripID3v2Tag, AReadOnlyFileIsReadOnlyAgainWhateverTheResult) {
    const Bytes tagged = tagOf(0, {0, 0, 0, 4}, 4) + Audio;
    // The tagged file gives true and the bare one false, and both must end up as Audio and
    // read-only.
    for (const Bytes& content : {tagged, Audio}) {
        TempFolder folder;
        const std::string path = folder.file("temp.mp3");
        test::writeFileBytes(path, content);
        std::filesystem::permissions(path, std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::remove);

        EXPECT_EQ(TID3v2().StripID3v2Tag(path), content == tagged);

        EXPECT_EQ(test::readFileBytes(path), Audio);
        EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::owner_write,
                  std::filesystem::perms::none);
        // Gives write access back so that TempFolder can remove the file; Windows by default
        // refuses to delete a read-only one.
        std::filesystem::permissions(path, std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add);
    }
}

// The tag comes off the file itself, which stays the same file: a link stays
// a link, other hard links see the change, owner and mode stay, and a
// read-only file is read-only again afterwards, whether the removal worked or
// not.
TEST(StripID3v2Tag, KeepsTheFilesIdentity) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX modes, symbolic and hard links";
#else
    const Bytes tagged = tagOf(0, {0, 0, 0, 4}, 4) + Audio;
    const Bytes untagged = Bytes{'R', 'I', 'F', 'F'} + Audio;
    struct Row {
        const char* what;
        Bytes content;
        mode_t mode;
        bool viaSymlink;
        bool hardLinked;
        bool expectedResult;
        Bytes expectedContent;
    };
    const Row rows[] = {
        {"a symbolic link to the file", tagged, 0644, true, false, true, Audio},
        {"a file with a second hard link", tagged, 0644, false, true, true, Audio},
        {"a set-user-ID file", tagged, 04755, false, false, true, Audio},
        {"a read-only file", tagged, 0444, false, false, true, Audio},
        {"a read-only file without a tag", untagged, 0440, false, false, false, untagged},
        {"a read-only file behind a link", tagged, 0400, true, false, true, Audio},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempFolder folder;
        std::filesystem::create_directory(folder.file("real"));
        const std::string file = folder.file("real/song.mp3");
        test::writeFileBytes(file, row.content);
        // The mode is set after the content is written, because a read-only file could not be
        // opened for writing. chmod ignores the umask, so the file has exactly the row's mode.
        ASSERT_EQ(chmod(file.c_str(), row.mode), 0);
        if (row.hardLinked) {
            std::filesystem::create_hard_link(file, folder.file("other.mp3"));
        }
        std::string path = file;
        if (row.viaSymlink) {
            path = folder.file("temp.mp3");
            std::filesystem::create_symlink(file, path);
        }
        // Taken from the real file, not from the link, so that owner and group can be compared
        // afterwards.
        struct stat before {};
        ASSERT_EQ(stat(file.c_str(), &before), 0);

        EXPECT_EQ(TID3v2().StripID3v2Tag(path), row.expectedResult);

        EXPECT_EQ(test::readFileBytes(file), row.expectedContent);
        struct stat after {};
        ASSERT_EQ(stat(file.c_str(), &after), 0);
        // The mask 07777 includes the set-user-ID bit. Linux clears that bit when an unprivileged
        // process writes to the file, so the 04755 row fails if the mode is not restored after the
        // write.
        EXPECT_EQ(after.st_mode & 07777, row.mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
        if (row.viaSymlink) {
            EXPECT_TRUE(std::filesystem::is_symlink(path));
        }
        if (row.hardLinked) {
            // The same inode and the same bytes under the second name show that the file was
            // changed in place and not replaced by a new one.
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(test::readFileBytes(folder.file("other.mp3")), row.expectedContent);
        }
        // A scratch file could stand beside the target or beside the link, so both places are
        // checked.
        EXPECT_FALSE(std::filesystem::exists(file + "~"));
        EXPECT_FALSE(std::filesystem::exists(path + "~"));
    }
#endif
}

TEST(StripID3v2Tag, RefusesWhatIsNotARegularFileWithoutBlocking) {
    TempFolder folder;
    EXPECT_FALSE(TID3v2().StripID3v2Tag(folder.path()));
#ifndef _WIN32
    // Opening a pipe for reading normally waits until someone opens it for writing. Nobody does so
    // here, so a blocking open would hang the test.
    ASSERT_EQ(mkfifo(folder.file("fifo.mp3").c_str(), 0600), 0);
    EXPECT_FALSE(TID3v2().StripID3v2Tag(folder.file("fifo.mp3")));
    EXPECT_TRUE(std::filesystem::is_fifo(folder.file("fifo.mp3")));
#endif
}
