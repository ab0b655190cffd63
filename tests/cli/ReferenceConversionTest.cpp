// The reference conversion through the real `veltrane` program: the file every
// front end on every platform must write for the two reference tracks.
#include "tests/support/ReferenceConversion.h"
#include "tests/cli/VeltraneProcess.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sstream>

namespace veltrane::test {
namespace {

TEST(ReferenceConversion, CompressedTwoTrackFileIsTheReferenceFile) {
    TempFolder folder;
    const std::string track0 = folder.file("day.wav");
    const std::string track1 = folder.file("night.wav");
    writeReferenceTrack(track0, 0);
    writeReferenceTrack(track1, 1);
    const std::string xa = folder.file("city.xa");

    const ProcessResult result =
        runVeltraneProgram({"convert", track0, track1, "-o", xa, "--game", "dpl", "--compress"});

    ASSERT_EQ(result.exitStatus, 0) << result.err;
    std::vector<std::string> log;
    std::istringstream err(result.err);
    for (std::string line; std::getline(err, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        log.push_back(line);
    }
    EXPECT_EQ(log, ReferenceRunLog);
    const std::vector<std::uint8_t> bytes = readFileBytes(xa);
    EXPECT_EQ(bytes.size(), ReferenceXASize);
    EXPECT_EQ(fingerprintOf(bytes), ReferenceXAFingerprint);
}

} // namespace
} // namespace veltrane::test
