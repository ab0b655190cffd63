// Whether a request's XA file is one of its tracks: decided by the files
// themselves, on real files on disk.
#include "tests/support/TestSupport.h"

#include "engine/RequestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <vector>

namespace veltrane::test {
namespace {

TEST(TrackNamedByOutput, FindsTheTrackWhateverNamesItAndNothingElse) {
    TempFolder folder;
    writeFileBytes(folder.file("one.wav"), {1});
    writeFileBytes(folder.file("two.wav"), {2});
    std::filesystem::create_hard_link(fsPath(folder.file("one.wav")),
                                      fsPath(folder.file("hard.xa")));
    std::filesystem::create_directory(fsPath(folder.file("sub")));
    struct Row {
        const char* what;
        std::string output;
        std::string track1; // track 0 is one.wav
        std::optional<int> track;
    };
    std::vector<Row> rows = {
        {"a new XA file beside the tracks", folder.file("new.xa"), folder.file("two.wav"),
         std::nullopt},
        {"an XA file in a folder that does not exist", folder.file("none/one.wav"), "",
         std::nullopt},
        {"track 0's own path", folder.file("one.wav"), folder.file("two.wav"), 0},
        {"track 1 through a sub-folder and back", folder.file("sub/../two.wav"),
         folder.file("two.wav"), 1},
        {"track 1 with a ./ in its path", folder.path() + "./two.wav", folder.file("two.wav"), 1},
        {"a hard link of track 0", folder.file("hard.xa"), folder.file("two.wav"), 0},
        {"both tracks one file: track 0 is named", folder.file("one.wav"), folder.file("one.wav"),
         0},
        {"no track 1, another file", folder.file("two.wav"), "", std::nullopt},
        // The run's scratch file for "song.xa" is ".song.xa.part": a track
        // there would be in its way.
        {"track 1 at the XA file's scratch name", folder.file("song.xa"),
         folder.file(".song.xa.part"), 1},
    };
    writeFileBytes(folder.file(".song.xa.part"), {3});
#ifdef _WIN32
    rows.push_back({"track 0 in another case", folder.file("ONE.WAV"), "", 0});
#else
    std::filesystem::create_symlink(folder.file("two.wav"), folder.file("soft.xa"));
    rows.push_back(
        {"a symbolic link to track 1", folder.file("soft.xa"), folder.file("two.wav"), 1});
#endif
    for (const Row& row : rows) {
        ConversionRequest request;
        request.XAPath = row.output;
        request.Track0Path = folder.file("one.wav");
        request.Track1Path = row.track1;
        EXPECT_EQ(trackNamedByOutput(request), row.track) << row.what;
        // The identities, looked up once, give the same answer.
        EXPECT_EQ(trackNamedByOutput(identifyRequestFiles(request)), row.track) << row.what;
    }
}

} // namespace
} // namespace veltrane::test
