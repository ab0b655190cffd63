// The XA file on disk: what stands at the path changes only when the new file
// is closed complete, and only into a regular file.
#include "engine/OutputFile.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <algorithm>
#include <csignal>

#ifdef _WIN32
#include "platform/windows/Win32Api.h"
#else
#include "platform/FileSystem.h"
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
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

    EXPECT_FALSE(file.close());
    EXPECT_EQ(test::readFileBytes(path), (Bytes{1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 4}));
    EXPECT_FALSE(std::filesystem::exists(scratch));
}

// The staging alone, as the command line's WAV files use it: a move that
// fails (a file appeared at the target meanwhile) keeps that file and leaves
// no scratch file; one that succeeds leaves only the new file.
TEST(StagedOutputFile, AMoveThatFailsKeepsTheTargetAndLeavesNoScratchFile) {
    TempFolder folder;
    const std::string path = folder.file("a.track0.wav");
    const auto moveUnlessTaken = [&path](const std::string& scratch) {
        return platform::renameNoReplace(scratch, path);
    };
    for (const bool taken : {true, false}) {
        SCOPED_TRACE(taken ? "taken" : "free");
        std::filesystem::remove(test::fsPath(path));
        StagedOutputFile staged;
        ASSERT_FALSE(staged.create(path));
        EXPECT_EQ(staged.scratchPath(), platform::scratchPathBeside(path));
        EXPECT_EQ(staged.file().write("new", 3), 3u);
        if (taken) {
            test::writeFileBytes(path, {'o', 'l', 'd'});
        }

        const StagedOutputFile::Result result = staged.putInPlace(moveUnlessTaken);
        EXPECT_FALSE(result.interrupted);
        EXPECT_FALSE(result.closeError);
        EXPECT_EQ(result.moveError,
                  taken ? std::error_code(platform::Errc::AlreadyExists) : std::error_code());
        EXPECT_FALSE(staged.isOpen());
        const Bytes expected = taken ? Bytes{'o', 'l', 'd'} : Bytes{'n', 'e', 'w'};
        EXPECT_EQ(test::readFileBytes(path), expected);
        EXPECT_FALSE(std::filesystem::exists(test::fsPath(staged.scratchPath())));
    }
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
    EXPECT_FALSE(file.close());
    EXPECT_EQ(test::readFileBytes(path), (Bytes{5, 6}));
    std::vector<char> seen(100);
    reader.read(seen.data(), 100);
    EXPECT_EQ(reader.gcount(), 100);
    EXPECT_EQ(seen, std::vector<char>(100, 1));
#endif
    EXPECT_FALSE(std::filesystem::exists(DiskOutputFile::scratchPathFor(path)));
}

// A file that the new one replaces is kept as NAME.bak, only when no such file
// exists, so that it keeps the oldest version (usually the game's own).
TEST(DiskOutputFile, KeepsTheReplacedFileAsBakWithoutEverReplacingOne) {
    struct Row {
        const char* what;
        bool previousFile;
        bool bakThere;
        bool keep;
        bool secondHardLink; // the file is rewritten in place, so its backup is a copy
    };
    const Row rows[] = {
        {"no backup yet", true, false, true, false},
        {"one already there", true, true, true, false},
        {"turned off", true, false, false, false},
        {"no file to replace", false, false, true, false},
        {"a file with a second hard link", true, false, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempFolder folder;
        const std::string path = folder.file("Music01.xa");
        const std::string bak = folder.file("Music01.xa.bak");
        if (row.previousFile) {
            test::writeFileBytes(path, Bytes(300, 1));
        }
        if (row.bakThere) {
            test::writeFileBytes(bak, Bytes(5, 9));
        }
        if (row.secondHardLink) {
            std::filesystem::create_hard_link(test::fsPath(path),
                                              test::fsPath(folder.file("other")));
        }

        DiskOutputFile file;
        file.keepPreviousFile(row.keep);
        ASSERT_TRUE(file.open(path));
        EXPECT_TRUE(writeBytes(file, {1, 2, 3}));
        ASSERT_FALSE(file.close());

        EXPECT_EQ(test::readFileBytes(path), (Bytes{1, 2, 3}));
        const bool kept = row.previousFile && !row.bakThere && row.keep;
        EXPECT_EQ(file.keptPreviousFile(), kept ? bak : std::string());
        if (kept) {
            EXPECT_EQ(test::readFileBytes(bak), Bytes(300, 1));
        } else if (row.bakThere) {
            EXPECT_EQ(test::readFileBytes(bak), Bytes(5, 9)) << "never replaced";
        } else {
            EXPECT_FALSE(std::filesystem::exists(test::fsPath(bak)));
        }
        if (row.secondHardLink) {
            EXPECT_EQ(test::readFileBytes(folder.file("other")), (Bytes{1, 2, 3}))
                << "the other name still sees the file";
        }
    }
}

#ifndef _WIN32
namespace {

// The user "nobody": a second user that root can give files and links to
// without creating an account.
constexpr uid_t otherUser = 65534;

bool isRoot() {
    return ::geteuid() == 0;
}

// While alive, no file of this process can grow beyond byteLength: a write
// past it fails (EFBIG) as one on a full disk does.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t byteLength) {
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = previous_;
        limit.rlim_cur = byteLength;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// Whatever stands at ".NAME.part" that the run did not make is left alone:
// the run writes to a new file under a name with a random part, and the
// previous file survives a failing write (a full disk) whole.
TEST(DiskOutputFile, AnythingPlantedAtTheScratchNameIsNeverWrittenThrough) {
    enum class Plant { LinkToVictim, Fifo, Folder, OtherUsersFile };
    const std::pair<const char*, Plant> rows[] = {{"a symbolic link", Plant::LinkToVictim},
                                                  {"a FIFO", Plant::Fifo},
                                                  {"a folder", Plant::Folder},
                                                  {"another user's file", Plant::OtherUsersFile}};
    for (const auto& [what, plant] : rows) {
        for (const bool diskFills : {false, true}) {
            SCOPED_TRACE(std::string(what) + (diskFills ? ", then the disk fills" : ""));
            if (plant == Plant::OtherUsersFile && !isRoot()) {
                std::printf("skipped: giving a file to another user needs root\n");
                continue;
            }
            TempFolder folder;
            const std::string path = folder.file("music.xa");
            const std::string scratch = DiskOutputFile::scratchPathFor(path);
            const std::string victim = folder.file("victim");
            test::writeFileBytes(path, Bytes(5000, 1));
            test::writeFileBytes(victim, Bytes(10, 7));
            switch (plant) {
            case Plant::LinkToVictim:
                std::filesystem::create_symlink(victim, scratch);
                break;
            case Plant::Fifo:
                ASSERT_EQ(::mkfifo(scratch.c_str(), 0666), 0);
                break;
            case Plant::Folder:
                std::filesystem::create_directory(scratch);
                break;
            case Plant::OtherUsersFile:
                test::writeFileBytes(scratch, Bytes(10, 7));
                ASSERT_EQ(::chown(scratch.c_str(), otherUser, otherUser), 0);
                break;
            }
            const std::vector<std::string> before = namesIn(folder.path());

            DiskOutputFile file;
            file.keepPreviousFile(false);
            ASSERT_TRUE(file.open(path));
            EXPECT_FALSE(file.writesInPlace());
            EXPECT_NE(file.scratchPath(), scratch);
            if (diskFills) {
                const FileSizeLimit limit(1000);
                EXPECT_FALSE(writeBytes(file, Bytes(4000, 2)));
                file.discard();
                EXPECT_EQ(test::readFileBytes(path), Bytes(5000, 1)) << "the old file intact";
            } else {
                EXPECT_TRUE(writeBytes(file, Bytes(4000, 2)));
                EXPECT_FALSE(file.close());
                EXPECT_EQ(test::readFileBytes(path), Bytes(4000, 2));
            }
            EXPECT_EQ(namesIn(folder.path()), before) << "no scratch file is left";
            EXPECT_EQ(test::readFileBytes(victim), Bytes(10, 7));
            EXPECT_EQ(std::filesystem::symlink_status(scratch).type(),
                      plant == Plant::LinkToVictim ? std::filesystem::file_type::symlink
                      : plant == Plant::Fifo       ? std::filesystem::file_type::fifo
                      : plant == Plant::Folder     ? std::filesystem::file_type::directory
                                                   : std::filesystem::file_type::regular);
        }
    }
}

// A link at the target is followed only when the user or the folder's owner
// made it, as the kernel's protected-symlinks rule does in sticky folders,
// whatever the system's setting.
TEST(DiskOutputFile, FollowsOnlyLinksOfTheUserOrOfTheFoldersOwner) {
    if (!isRoot()) {
        GTEST_SKIP() << "links and folders of another user need root to make";
    }
    struct Row {
        const char* what;
        uid_t linkOwner;
        uid_t folderOwner;
        bool followed;
    };
    const Row rows[] = {
        {"the user's own link", 0, 0, true},
        {"another user's link in a shared sticky folder", otherUser, 0, false},
        {"a link of the folder's owner", otherUser, otherUser, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempFolder folder;
        const std::string shared = folder.file("shared");
        std::filesystem::create_directory(shared);
        ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
        ASSERT_EQ(::chown(shared.c_str(), row.folderOwner, row.folderOwner), 0);
        const std::string victim = folder.file("victim.cfg");
        test::writeFileBytes(victim, Bytes(10, 7));
        const std::string link = shared + "/out.xa";
        std::filesystem::create_symlink(victim, link);
        ASSERT_EQ(::lchown(link.c_str(), row.linkOwner, row.linkOwner), 0);

        DiskOutputFile file;
        file.keepPreviousFile(false);
        if (!row.followed) {
            EXPECT_FALSE(file.open(link));
            EXPECT_EQ(file.openError(), platform::Errc::ForeignLink);
            EXPECT_EQ(test::readFileBytes(victim), Bytes(10, 7));
            EXPECT_EQ(namesIn(shared), std::vector<std::string>{"out.xa"});
            continue;
        }
        ASSERT_TRUE(file.open(link));
        EXPECT_TRUE(writeBytes(file, {1, 2}));
        EXPECT_FALSE(file.close());
        EXPECT_TRUE(std::filesystem::is_symlink(link));
        EXPECT_EQ(test::readFileBytes(victim), (Bytes{1, 2}));
    }
}

// A dangling link stays a link: the file it names is created.
TEST(DiskOutputFile, ADanglingLinkGetsItsFileCreated) {
    TempFolder folder;
    std::filesystem::create_directory(folder.file("real"));
    const std::string named = folder.file("real/music.xa");
    const std::string link = folder.file("music.xa");
    std::filesystem::create_symlink("real/music.xa", link);

    DiskOutputFile file;
    ASSERT_TRUE(file.open(link));
    EXPECT_TRUE(writeBytes(file, {4, 5}));
    EXPECT_FALSE(file.close());

    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(test::readFileBytes(named), (Bytes{4, 5}));
    EXPECT_EQ(namesIn(folder.file("real")), std::vector<std::string>{"music.xa"});
}

// The backup is as safe as the replacement: when it cannot be made, nothing
// is replaced and nothing is half made.
TEST(DiskOutputFile, ABackupThatCannotBeMadeStopsTheReplacement) {
    TempFolder folder;
    const std::string path = folder.file("music.xa");
    test::writeFileBytes(path, Bytes(64 * 1024, 1));
    // A second name makes the backup a copy, which the size limit then stops.
    std::filesystem::create_hard_link(path, folder.file("other"));

    DiskOutputFile file;
    ASSERT_TRUE(file.open(path));
    EXPECT_TRUE(writeBytes(file, Bytes(100, 2)));
    std::error_code error;
    {
        const FileSizeLimit limit(32 * 1024);
        error = file.close();
    }

    EXPECT_TRUE(error);
    EXPECT_EQ(test::readFileBytes(path), Bytes(64 * 1024, 1));
    EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{"music.xa", "other"}));
}

// A file with other hard links (as mod managers deploy them) is rewritten in
// place; its previous content is kept whole first, as the backup or, with the
// backup off, as a hidden copy that goes once the rewrite has succeeded. A
// rewrite that fails (a full disk) leaves the copy and says where it is.
TEST(DiskOutputFile, AHardLinkedFileIsKeptWholeBeforeItIsRewritten) {
    struct Row {
        const char* what;
        bool keep;
        bool diskFills;
    };
    const Row rows[] = {{"with a backup, the disk fills", true, true},
                        {"without a backup, the disk fills", false, true},
                        {"without a backup, all goes well", false, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempFolder folder;
        const std::string path = folder.file("game.xa");
        const Bytes previous(10 * 1024, 1);
        test::writeFileBytes(path, previous);
        std::filesystem::create_hard_link(path, folder.file("other"));

        DiskOutputFile file;
        file.keepPreviousFile(row.keep);
        ASSERT_TRUE(file.open(path));
        EXPECT_TRUE(writeBytes(file, Bytes(100 * 1024, 2)));
        std::error_code error;
        {
            const FileSizeLimit limit(row.diskFills ? 50 * 1024 : RLIM_INFINITY);
            error = file.close();
        }

        EXPECT_EQ(std::filesystem::hard_link_count(path), 2u) << "the file keeps its names";
        if (!row.diskFills) {
            EXPECT_FALSE(error);
            EXPECT_EQ(test::readFileBytes(folder.file("other")), Bytes(100 * 1024, 2));
            EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{"game.xa", "other"}));
            continue;
        }
        EXPECT_TRUE(error);
        const std::string kept = file.keptPreviousFile();
        if (row.keep) {
            EXPECT_EQ(kept, folder.file("game.xa.bak"));
        } else {
            EXPECT_EQ(kept.rfind(folder.file(".game.xa."), 0), 0u) << kept;
        }
        EXPECT_EQ(test::readFileBytes(kept), previous);
    }
}

// Another user's file with other names in a folder open to all may be a hard
// link planted to a private file: refused, as the kernel's protected-hardlinks
// rule would, unless it belongs to the folder's owner.
TEST(DiskOutputFile, AnotherUsersHardLinkInASharedFolderIsRefused) {
    if (!isRoot()) {
        GTEST_SKIP() << "files of another user need root to make";
    }
    for (const uid_t folderOwner : {uid_t{0}, otherUser}) {
        SCOPED_TRACE(folderOwner == 0 ? "the folder is the user's" : "the folder is theirs");
        TempFolder folder;
        const std::string shared = folder.file("shared");
        std::filesystem::create_directory(shared);
        ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
        ASSERT_EQ(::chown(shared.c_str(), folderOwner, folderOwner), 0);
        const std::string path = shared + "/out.xa";
        test::writeFileBytes(folder.file("private"), Bytes(10, 7));
        ASSERT_EQ(::chown(folder.file("private").c_str(), otherUser, otherUser), 0);
        std::filesystem::create_hard_link(folder.file("private"), path);

        DiskOutputFile file;
        file.keepPreviousFile(false);
        if (folderOwner == 0) {
            EXPECT_FALSE(file.open(path));
            EXPECT_EQ(file.openError(), platform::Errc::ForeignHardLink);
            EXPECT_EQ(namesIn(shared), std::vector<std::string>{"out.xa"});
        } else {
            ASSERT_TRUE(file.open(path));
            EXPECT_TRUE(writeBytes(file, {1}));
            EXPECT_FALSE(file.close());
            EXPECT_EQ(test::readFileBytes(folder.file("private")), Bytes{1});
            continue;
        }
        EXPECT_EQ(test::readFileBytes(folder.file("private")), Bytes(10, 7));
    }
}

// One run per target: a second one is refused (FileInUse) from the moment
// the first creates its scratch file until its file is in place, also while
// the first has closed it and is moving it, and also when both write under
// random names because something else stands at ".NAME.part".
TEST(DiskOutputFile, ASecondRunOnTheSameTargetIsRefusedUntilTheFirstIsInPlace) {
    for (const bool plainNameTaken : {false, true}) {
        SCOPED_TRACE(plainNameTaken ? "random scratch names" : "the plain scratch name");
        TempFolder folder;
        const std::string path = folder.file("music.xa");
        test::writeFileBytes(path, Bytes(100, 1));
        if (plainNameTaken) {
            test::writeFileBytes(DiskOutputFile::scratchPathFor(path), Bytes(3, 5));
        }
        DiskOutputFile first;
        first.keepPreviousFile(false);
        ASSERT_TRUE(first.open(path));
        EXPECT_TRUE(writeBytes(first, {1, 2}));
        DiskOutputFile second;
        EXPECT_FALSE(second.open(path));
        EXPECT_EQ(second.openError(), platform::Errc::FileInUse);
        std::error_code secondWhileMoving;
        platform::testing::replacementMoment = [&](const char* moment, const std::string&) {
            if (std::string(moment) == "prepared") {
                DiskOutputFile third;
                EXPECT_FALSE(third.open(path));
                secondWhileMoving = third.openError();
            }
        };
        const std::error_code closed = first.close();
        platform::testing::replacementMoment = nullptr;

        EXPECT_FALSE(closed);
        EXPECT_EQ(secondWhileMoving, platform::Errc::FileInUse);
        EXPECT_EQ(test::readFileBytes(path), (Bytes{1, 2}));
        if (plainNameTaken) {
            EXPECT_EQ(test::readFileBytes(DiskOutputFile::scratchPathFor(path)), Bytes(3, 5));
        }
        DiskOutputFile later;
        EXPECT_TRUE(later.open(path)) << "free again once the first is in place";
    }
}

// A run takes over only what it can prove a dead run's: a scratch file that
// bears the program's mark at ".NAME.part", or an unheld one under a random
// name that only the program makes. A file of the user's that merely bears
// the plain name is left alone, and a held one refuses the run.
TEST(DiskOutputFile, OnlyScratchFilesOfDeadRunsAreTakenOver) {
    TempFolder folder;
    const std::string path = folder.file("music.xa");
    const std::string plain = DiskOutputFile::scratchPathFor(path);
    const std::string deadRandom = folder.file(".music.xa.0123456789abcdef.part");
    const std::string otherTarget = folder.file(".other.xa.0123456789abcdef.part");
    test::writeFileBytes(plain, Bytes(3, 5)); // the user's own
    test::writeFileBytes(deadRandom, Bytes(3, 6));
    test::writeFileBytes(otherTarget, Bytes(3, 7));

    DiskOutputFile file;
    file.keepPreviousFile(false);
    ASSERT_TRUE(file.open(path));
    EXPECT_NE(file.scratchPath(), plain);
    EXPECT_TRUE(writeBytes(file, {1}));
    EXPECT_FALSE(file.close());

    EXPECT_EQ(namesIn(folder.path()),
              (std::vector<std::string>{".music.xa.part", ".other.xa.0123456789abcdef.part",
                                        "music.xa"}));
    EXPECT_EQ(test::readFileBytes(plain), Bytes(3, 5));

    // A random-named scratch file still held is a live run's.
    const std::string live = folder.file(".music.xa.fedcba9876543210.part");
    auto held = platform::WritableFile::holdScratchFile(live);
    ASSERT_TRUE(held);
    DiskOutputFile refused;
    EXPECT_FALSE(refused.open(path));
    EXPECT_EQ(refused.openError(), platform::Errc::FileInUse);
    EXPECT_TRUE(std::filesystem::exists(live));
}

// The link rule holds for every component of the path: another user's link to
// a folder in a shared folder is not followed either.
TEST(DiskOutputFile, AFolderLinkMidPathFollowsTheLinkRuleToo) {
    if (!isRoot()) {
        GTEST_SKIP() << "links of another user need root to make";
    }
    TempFolder folder;
    const std::string shared = folder.file("shared");
    std::filesystem::create_directory(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const std::string hidden = folder.file("root-only");
    std::filesystem::create_directory(hidden);
    ASSERT_EQ(::chmod(hidden.c_str(), 0700), 0);
    test::writeFileBytes(hidden + "/out.xa", Bytes(10, 7));
    std::filesystem::create_directory_symlink(hidden, shared + "/music");
    ASSERT_EQ(::lchown((shared + "/music").c_str(), otherUser, otherUser), 0);

    DiskOutputFile file;
    EXPECT_FALSE(file.open(shared + "/music/out.xa"));
    EXPECT_EQ(file.openError(), platform::Errc::ForeignLink);
    EXPECT_EQ(namesIn(hidden), std::vector<std::string>{"out.xa"});
    EXPECT_EQ(test::readFileBytes(hidden + "/out.xa"), Bytes(10, 7));

    // The user's own link mid-path is followed.
    ASSERT_EQ(::lchown((shared + "/music").c_str(), 0, 0), 0);
    ASSERT_TRUE(file.open(shared + "/music/out.xa"));
    EXPECT_TRUE(writeBytes(file, {1}));
    EXPECT_FALSE(file.close());
    EXPECT_EQ(test::readFileBytes(hidden + "/out.xa"), Bytes{1});
}
#endif
