/*
 * Runs the platform's file layer against a real file system: reading at offsets, creating,
 * truncating and holding files for writing, renaming and replacing them, and wording the errors.
 * The tests build their files in a TempFolder and check results as well as what remains on disk.
 * Calls that return a std::error_code are wrapped in EXPECT_FALSE when they should succeed, while
 * calls that return an opened file are true on success. The error tests tie each code to its words
 * and to the WriteRefusal it is sorted under.
 */
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#ifdef _WIN32
#include "platform/windows/Win32Api.h"
#else
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace veltrane;
using Bytes = std::vector<std::uint8_t>;
using test::TempFolder;

namespace {

#ifndef _WIN32
// The mask 07777 keeps the set-user-ID, set-group-ID and sticky bits beside the permissions, which
// the 04755 row below depends on. Symbolic links are followed. If stat fails, the failure is
// recorded and the zeroed struct yields 0.
mode_t modeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}
#endif

// A short write counts as a failure: the result is true only when the full number of bytes was
// taken.
bool writeThrough(platform::WritableFile& file, const Bytes& bytes) {
    return file.write(bytes.data(), bytes.size()) == bytes.size();
}

} // namespace

TEST(InputFile, ReadsAtOffsetsAndStopsAtTheEnd) {
    TempFolder folder;
    test::writeFileBytes(folder.file("a"), {1, 2, 3, 4, 5});
    const auto file = platform::InputFile::open(folder.file("a"));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->byteLength(), 5);
    Bytes bytes(4, 0);
    // Four bytes are asked for at offset 3 of 5, so two arrive and the rest of the buffer keeps
    // its zeros. The fallback -1 cannot be mistaken for a byte count.
    EXPECT_EQ(file->readAt(3, bytes.data(), 4).valueOr(-1), 2);
    EXPECT_EQ(bytes, (Bytes{4, 5, 0, 0}));
    // Reading exactly at the end is no error and gives 0 bytes.
    EXPECT_EQ(file->readAt(5, bytes.data(), 4).valueOr(-1), 0);
}

TEST(InputFile, RefusesWhatIsNotARegularFileWithoutWaiting) {
    TempFolder folder;
    struct Row {
        const char* what;
        std::string path;
        std::error_code error;
    };
    const std::error_code notRegular = platform::Errc::NotRegularFile;
    std::vector<Row> rows{{"a folder", folder.path(), notRegular}};
#ifndef _WIN32
    // A FIFO without a writer would block an ordinary open for ever.
    ASSERT_EQ(::mkfifo(folder.file("fifo").c_str(), 0600), 0);
    // If the open waited for a writer, the test would hang here instead of failing.
    rows.push_back({"a FIFO without a writer", folder.file("fifo"), notRegular});
    rows.push_back({"a device", "/dev/null", notRegular});
#else
    rows.push_back({"a device", "NUL", notRegular});
#endif
    for (const Row& row : rows) {
        const auto file = platform::InputFile::open(row.path);
        EXPECT_FALSE(file) << row.what;
        EXPECT_EQ(file.error(), row.error) << row.what;
    }
    const auto missing = platform::InputFile::open(folder.file("missing"));
    EXPECT_FALSE(missing);
    // A missing file falls under MissingFolder, the class that the system's "No such file or
    // directory" is sorted into.
    EXPECT_EQ(platform::writeRefusalOf(missing.error()), platform::WriteRefusal::MissingFolder);
    EXPECT_NE(platform::errorText(missing.error()), "");
}

TEST(WritableFile, CreateNewNeverReplacesAnything) {
    TempFolder folder;
    test::writeFileBytes(folder.file("taken"), {9});
    EXPECT_EQ(platform::WritableFile::createNew(folder.file("taken")).error(),
              platform::Errc::AlreadyExists);
    EXPECT_EQ(test::readFileBytes(folder.file("taken")), Bytes{9});

    auto file = platform::WritableFile::createNew(folder.file("new"));
    ASSERT_TRUE(file);
    EXPECT_TRUE(writeThrough(*file, {1, 2}));
    // The position goes past the two bytes written so far. The next write lands at offset 6, and
    // the gap at offsets 2 to 5 reads as zeros, which gives the seven bytes expected below.
    EXPECT_FALSE(file->seekTo(6));
    EXPECT_TRUE(writeThrough(*file, {3}));
    EXPECT_FALSE(file->flush());
    EXPECT_FALSE(file->close());
    // After a clean write, flush and close, no error may be left on record.
    EXPECT_FALSE(file->lastError());
    EXPECT_EQ(test::readFileBytes(folder.file("new")), (Bytes{1, 2, 0, 0, 0, 0, 3}));
}

TEST(WritableFile, OpenTruncatedCutsAFileAndRefusesSpecialFiles) {
    TempFolder folder;
    test::writeFileBytes(folder.file("old"), {1, 2, 3});
    auto file = platform::WritableFile::openTruncated(folder.file("old"));
    ASSERT_TRUE(file);
    // One byte replaces three; had the file not been cut on opening, the old 2 and 3 would still
    // follow the 7.
    EXPECT_TRUE(writeThrough(*file, {7}));
    EXPECT_FALSE(file->close());
    EXPECT_EQ(test::readFileBytes(folder.file("old")), Bytes{7});

    EXPECT_EQ(platform::WritableFile::openTruncated(folder.path()).error(),
              platform::Errc::NotRegularFile);
    // For a folder the two calls differ: the check names it as a folder, while opening reports the
    // general NotRegularFile.
    EXPECT_EQ(platform::WritableFile::checkWritable(folder.path()), platform::Errc::IsFolder);
    // A missing file passes the check, since nothing stands in the way of creating it in an
    // existing folder.
    EXPECT_FALSE(platform::WritableFile::checkWritable(folder.file("missing")));
    EXPECT_FALSE(platform::WritableFile::checkWritable(folder.file("old")));
    // Refused as read-only for every user, root and administrators included.
    std::filesystem::permissions(folder.file("old"),
                                 std::filesystem::perms::owner_write |
                                     std::filesystem::perms::group_write |
                                     std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::remove);
    EXPECT_EQ(platform::WritableFile::checkWritable(folder.file("old")),
              platform::Errc::ReadOnlyFile);
    std::filesystem::permissions(folder.file("old"), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
#ifndef _WIN32
    // Opening a FIFO for writing normally waits for a reader, and there is none, so this also
    // shows that neither call blocks.
    ASSERT_EQ(::mkfifo(folder.file("fifo").c_str(), 0600), 0);
    for (const std::string& special : {folder.file("fifo"), std::string("/dev/null")}) {
        EXPECT_EQ(platform::WritableFile::openTruncated(special).error(),
                  platform::Errc::NotRegularFile)
            << special;
        EXPECT_EQ(platform::WritableFile::checkWritable(special), platform::Errc::NotRegularFile);
    }
#endif
}

// A scratch file that a run left unheld (killed, or ended without moving it)
// is taken over; one still held is another running program's. A file of the
// user's that merely bears the name is left alone.
TEST(WritableFile, ScratchFileOfADeadRunIsTakenOverButAHeldOneOrTheUsersOwnIsNot) {
    TempFolder folder;
    const std::string scratch = folder.file(".out.xa.part");
    {
        // Plays the earlier run: it closes the scratch file but neither moves nor deletes it, so
        // three bytes stay behind under that name.
        auto dead = platform::WritableFile::holdScratchFile(scratch);
        ASSERT_TRUE(dead) << platform::errorText(dead.error());
        EXPECT_TRUE(writeThrough(*dead, {1, 2, 3}));
        EXPECT_FALSE(dead->close());
    }
    auto held = platform::WritableFile::holdScratchFile(scratch);
    ASSERT_TRUE(held) << platform::errorText(held.error());
    // Taking the file over also empties it; the three bytes of the earlier run must not end up in
    // the new output.
    EXPECT_EQ(std::filesystem::file_size(scratch), 0u);

    // The hold works within one process too: a second attempt is refused while the first file
    // object is still open.
    EXPECT_EQ(platform::WritableFile::holdScratchFile(scratch).error(), platform::Errc::FileInUse);

    EXPECT_TRUE(writeThrough(*held, {4}));
    EXPECT_FALSE(held->close());
    EXPECT_EQ(test::readFileBytes(scratch), Bytes{4});
#ifndef _WIN32
    // Removed first so that the next file at this name is an ordinary one, not one that
    // holdScratchFile made. Such a file is reported as AlreadyExists and keeps its content.
    std::filesystem::remove(scratch);
    test::writeFileBytes(scratch, {5});
    EXPECT_EQ(platform::WritableFile::holdScratchFile(scratch).error(),
              platform::Errc::AlreadyExists);
    EXPECT_EQ(test::readFileBytes(scratch), Bytes{5});
#endif
}

TEST(RenameNoReplace, KeepsWhatStandsAtTheTarget) {
    TempFolder folder;
    test::writeFileBytes(folder.file("a"), {1});
    test::writeFileBytes(folder.file("b"), {2});
    EXPECT_EQ(platform::renameNoReplace(folder.file("a"), folder.file("b")),
              platform::Errc::AlreadyExists);
    EXPECT_EQ(test::readFileBytes(folder.file("b")), Bytes{2});
    // This succeeds only if the refused rename above left "a" where it was.
    EXPECT_FALSE(platform::renameNoReplace(folder.file("a"), folder.file("c")));
    EXPECT_EQ(test::readFileBytes(folder.file("c")), Bytes{1});
    // The counterpart replaces an existing target: "b" takes the content and the name "c"
    // disappears.
    EXPECT_FALSE(platform::renameOver(folder.file("c"), folder.file("b")));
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
    // Each row has something that swapping in a new file would lose: its mode, a second name for
    // the same content, or the set-user-ID bit, which systems commonly clear when a file is
    // written.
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
        // Set explicitly, because the mode of a newly created file depends on the umask.
        ASSERT_EQ(::chmod(target.c_str(), row.mode), 0);
        if (row.hardLinked) {
            std::filesystem::create_hard_link(target, folder.file("other"));
        }
        test::writeFileBytes(folder.file("new"), {7, 8});

        EXPECT_FALSE(platform::replaceFileContent(folder.file("new"), target));

        EXPECT_EQ(test::readFileBytes(target), (Bytes{7, 8}));
        // The replacement uses up the new file; no copy of it may stay behind.
        EXPECT_FALSE(std::filesystem::exists(folder.file("new")));
        EXPECT_EQ(modeOf(target), row.mode);
        if (row.hardLinked) {
            // The new bytes show under the second name too, so the target is still the same file
            // and not a new one that took over its name.
            EXPECT_EQ(test::readFileBytes(folder.file("other")), (Bytes{7, 8}));
            EXPECT_EQ(std::filesystem::hard_link_count(target), 2u);
        }
    }
#endif
}

// A file with a second hard link is rewritten in place. Another user who
// swaps a link in at its name meanwhile gets nothing: before the rewrite the
// changed name is refused, during it every step (content, mode) still goes
// to the file that was checked, never to the file the link names.
TEST(ReplaceFileContent, ANameSwappedDuringARewriteInPlaceIsNeverFollowed) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX modes and symbolic links";
#else
    // The names are those that the replacement passes to its hook: "kept" comes before the rewrite
    // starts, "rewriting" while it is under way.
    for (const char* moment : {"kept", "rewriting"}) {
        SCOPED_TRACE(moment);
        TempFolder folder;
        const std::string target = folder.file("game.xa");
        // The second hard link causes the rewrite in place, and it still leads to the original
        // file after the name "target" has been turned into a symbolic link.
        const std::string other = folder.file("mods/game.xa");
        const std::string victim = folder.file("victim");
        test::writeFileBytes(target, {1, 2, 3});
        ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
        std::filesystem::create_directory(folder.file("mods"));
        std::filesystem::create_hard_link(target, other);
        test::writeFileBytes(victim, {9});
        // Target and victim get different modes, 0640 and 0600, so a mode applied to the wrong
        // file would show.
        ASSERT_EQ(::chmod(victim.c_str(), 0600), 0);
        test::writeFileBytes(folder.file("new"), {7, 8});
        // The hook runs in the middle of the replacement and swaps the name at the chosen moment
        // only; at other moments it does nothing.
        platform::testing::replacementMoment = [&](const char* now, const std::string&) {
            if (std::string(now) == moment) {
                std::filesystem::remove(target);
                std::filesystem::create_symlink(victim, target);
            }
        };

        std::string kept;
        // The last argument receives the path of the copy made of the previous content, which is
        // read back below.
        const std::error_code error =
            platform::replaceFileContent(folder.file("new"), target, {}, nullptr, &kept);
        // The hook refers to locals of this round, so it is cleared before they go out of scope.
        platform::testing::replacementMoment = nullptr;

        EXPECT_EQ(test::readFileBytes(victim), Bytes{9});
        EXPECT_EQ(modeOf(victim), 0600u);
        EXPECT_EQ(modeOf(other), 0640u);
        if (std::string(moment) == "kept") {
            // Swapped before the rewrite, the name is refused; the original file and the kept copy
            // both still hold the old three bytes.
            EXPECT_EQ(error, platform::Errc::TargetChanged);
            EXPECT_EQ(test::readFileBytes(other), (Bytes{1, 2, 3}));
            EXPECT_EQ(test::readFileBytes(kept), (Bytes{1, 2, 3}));
        } else {
            // Swapped during the rewrite, the call still succeeds, and the new bytes are found
            // through the second hard link.
            EXPECT_FALSE(error);
            EXPECT_EQ(test::readFileBytes(other), (Bytes{7, 8}));
        }
    }
#endif
}

TEST(ReadOnly, IsLiftedAndRestored) {
    TempFolder folder;
    const std::string path = folder.file("a");
    test::writeFileBytes(path, {1});
    // The value tells whether the file was read-only before the call. The fallback is the opposite
    // of the expected value, so an error cannot pass for the right answer.
    EXPECT_EQ(platform::liftReadOnly(path).valueOr(true), false);
    std::filesystem::permissions(path, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
    EXPECT_EQ(platform::liftReadOnly(path).valueOr(false), true);
    EXPECT_FALSE(platform::WritableFile::checkWritable(path));
    // Unlike the calls that return an error code, this one is true on success.
    EXPECT_TRUE(platform::restoreReadOnly(path));
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::owner_write,
              std::filesystem::perms::none);
    // A missing file gives an error, not the value false that a writable file gives.
    EXPECT_FALSE(platform::liftReadOnly(folder.file("missing")));
    // A read-only file can still be deleted, as POSIX allows.
    EXPECT_TRUE(platform::deleteFile(path));
}

// One table of words for every system: the same fault reads the same on
// Linux and on Windows, whatever language the system speaks.
TEST(ErrorText, SaysEachSystemsCodesInTheWordsOfOneTable) {
    struct Row {
        const char* words;
        // Several codes may share one text and one refusal, as EACCES and EPERM do.
        std::vector<int> codes; // the system's own codes for it
        platform::WriteRefusal refusal;
        // True where the folder or the name in it may be the reason for the refusal, as with a
        // denied permission or a name that is too long. Rows that leave it out expect false.
        bool refusedByFolder = false;
    };
#ifdef _WIN32
    const Row rows[] = {
        {"No such file or directory",
         {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_BAD_NETPATH},
         platform::WriteRefusal::MissingFolder},
        {"Permission denied", {ERROR_ACCESS_DENIED}, platform::WriteRefusal::AccessDenied, true},
        {"The disk or file system is read-only",
         {ERROR_WRITE_PROTECT},
         platform::WriteRefusal::AccessDenied},
        {"The disk is full",
         {ERROR_DISK_FULL, ERROR_HANDLE_DISK_FULL},
         platform::WriteRefusal::DiskFull},
        {"The disk quota is used up", {1295}, platform::WriteRefusal::DiskFull},
        {"The file is in use by another program",
         {ERROR_SHARING_VIOLATION, ERROR_LOCK_VIOLATION, ERROR_USER_MAPPED_FILE},
         platform::WriteRefusal::InUse},
        {"The name is too long", {ERROR_FILENAME_EXCED_RANGE}, platform::WriteRefusal::Other, true},
        {"The name is not valid", {ERROR_INVALID_NAME}, platform::WriteRefusal::Other, true},
        {"Input/output error (the disk or its connection failed)",
         {ERROR_IO_DEVICE, ERROR_CRC, ERROR_WRITE_FAULT},
         platform::WriteRefusal::Other},
        {"The file is too large for the file system",
         {ERROR_FILE_TOO_LARGE},
         platform::WriteRefusal::Other},
        {"The reader of the output is gone",
         {ERROR_BROKEN_PIPE, ERROR_NO_DATA},
         platform::WriteRefusal::Other},
    };
#else
    const Row rows[] = {
        {"No such file or directory", {ENOENT}, platform::WriteRefusal::MissingFolder},
        {"Permission denied", {EACCES, EPERM}, platform::WriteRefusal::AccessDenied, true},
        {"The disk or file system is read-only", {EROFS}, platform::WriteRefusal::AccessDenied},
        {"The disk is full", {ENOSPC}, platform::WriteRefusal::DiskFull},
        {"The disk quota is used up", {EDQUOT}, platform::WriteRefusal::DiskFull},
        {"The file is in use by another program", {ETXTBSY}, platform::WriteRefusal::InUse},
        {"The name is too long", {ENAMETOOLONG}, platform::WriteRefusal::Other, true},
        {"Input/output error (the disk or its connection failed)",
         {EIO},
         platform::WriteRefusal::Other},
        {"The file is too large for the file system", {EFBIG}, platform::WriteRefusal::Other},
        {"The reader of the output is gone", {EPIPE}, platform::WriteRefusal::Other},
    };
#endif
    for (const Row& row : rows) {
        for (const int code : row.codes) {
            // Names the code in a failure message, since one row can cover several.
            SCOPED_TRACE(std::string(row.words) + ", code " + std::to_string(code));
            const std::error_code error = platform::systemError(code);
            EXPECT_EQ(platform::errorText(error), row.words);
            EXPECT_EQ(platform::writeRefusalOf(error), row.refusal);
            EXPECT_EQ(platform::isRefusedByFolder(error), row.refusedByFolder);
        }
    }
}

TEST(ErrorText, SaysTheLayersOwnConditionsInTheSameTable) {
    struct Row {
        platform::Errc condition;
        const char* words;
        platform::WriteRefusal refusal;
    };
    // Words and refusal are separate: ReadOnlyFile has a text of its own but shares AccessDenied
    // with the system's permission errors, and AlreadyExists has no class of its own and falls
    // under Other.
    const Row rows[] = {
        {platform::Errc::NotRegularFile, "The path names a folder, a device or a pipe, not a file",
         platform::WriteRefusal::NotAFile},
        {platform::Errc::AlreadyExists, "A file or folder with that name already exists",
         platform::WriteRefusal::Other},
        {platform::Errc::FileInUse, "Another conversion is writing the file",
         platform::WriteRefusal::InUse},
        {platform::Errc::ForeignLink,
         "The path is a symbolic link that another user made; it is not followed",
         platform::WriteRefusal::ForeignLink},
        {platform::Errc::IsFolder, "The path names a folder", platform::WriteRefusal::Folder},
        {platform::Errc::BackupNameTooLong,
         "The name is too long to keep the previous file beside it as its \".bak\" copy",
         platform::WriteRefusal::BackupNameTooLong},
        {platform::Errc::ReadOnlyFile, "The file is read-only",
         platform::WriteRefusal::AccessDenied},
        {platform::Errc::ForeignHardLink,
         "The file is another user's and has other names in a folder open to all; it is not "
         "written through",
         platform::WriteRefusal::ForeignHardLink},
        {platform::Errc::TargetChanged,
         "The path was given to another file while the conversion ran; it is not written "
         "through",
         platform::WriteRefusal::TargetChanged},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(platform::errorText(row.condition), row.words);
        // The same condition taken as a std::error_code must give the same words, so callers that
        // only know the standard type read the same text.
        EXPECT_EQ(std::error_code(row.condition).message(), row.words);
        EXPECT_EQ(platform::writeRefusalOf(row.condition), row.refusal) << row.words;
        // None of these conditions is put down to the folder.
        EXPECT_FALSE(platform::isRefusedByFolder(row.condition)) << row.words;
    }
}

// A code that the table does not know is told in the system's English words
// with its number, never in the system's translated text and never as a bare
// number alone where words exist.
TEST(ErrorText, TellsACodeOutsideTheTableWithItsNumber) {
#ifdef _WIN32
    const int code = ERROR_INVALID_EXE_SIGNATURE; // 191
#else
    // A code that none of the rows above contains, so the text has to come from outside the table.
    const int code = EPROTO;
#endif
    const std::string text = platform::errorText(platform::systemError(code));
    // The number must appear on every system; the exact wording is compared only where the system
    // is not Windows.
    EXPECT_NE(text.find("system error " + std::to_string(code)), std::string::npos) << text;
#ifndef _WIN32
    EXPECT_EQ(text, "Protocol error (system error " + std::to_string(code) + ")");
#endif
    // System messages on Windows usually end in a line break, which must not reach the text.
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
    for (const char c : text) {
        // Without the cast, a byte from 0x80 up would be negative where char is signed and would
        // pass the comparison.
        EXPECT_LT(static_cast<unsigned char>(c), 0x80) << "English only: " << text;
    }
}

TEST(Paths, Utf8NamesSurviveTheWayThroughStdFilesystem) {
    TempFolder folder;
    // Mixes characters of one, two and three UTF-8 bytes, so a conversion through a narrow code
    // page would damage at least some of them.
    const std::string name = "M\xC3\xA9lodie \xE2\x80\x94 \xE6\x9B\xB2 \xC3\xBC.mp3";
    const std::string path =
        platform::fromPath(platform::toPath(folder.path()) / platform::toPath(name));
    // The folder's path ends in a separator, so joining by the path operator and plain
    // concatenation must give the same string.
    EXPECT_EQ(path, folder.path() + name);
    auto file = platform::WritableFile::createNew(path);
    ASSERT_TRUE(file) << platform::errorText(file.error());
    EXPECT_TRUE(writeThrough(*file, {1}));
    EXPECT_FALSE(file->close());
    EXPECT_TRUE(platform::fileExists(path));
    // The name has now served to create a file, and it must still come back byte for byte from the
    // path.
    EXPECT_EQ(platform::fromPath(platform::toPath(path).filename()), name);
    EXPECT_TRUE(platform::isSameFile(path, folder.path() + "./" + name));
}
