// The table of accepted inputs against what is written from it by hand or by
// the build: the README's table and the desktop entry's MIME types.
#include "engine/AcceptedInputs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace veltrane::test {
namespace {

std::vector<std::string> linesOf(const std::string& path) {
    std::ifstream in(path);
    // A file that cannot be opened fails the test with its path but does not stop it; the caller
    // then gets an empty list.
    EXPECT_TRUE(in) << path;
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
    std::string text;
    for (const std::string& part : parts) {
        // The separator goes before every part but the first: {"a", "b"} with ", " gives "a, b",
        // and an empty list gives "".
        text += (text.empty() ? "" : separator) + part;
    }
    return text;
}

TEST(AcceptedInputs, TheReadmeListsTheTable) {
    std::vector<std::string> expected;
    for (const AcceptedInput& input : acceptedInputs()) {
        std::string row = "| " + input.name + " | " + joined(input.extensions, ", ") + " | " +
                          joined(input.mimeTypes, ", ");
        // The text so far ends in "| ", so a kind without MIME types closes with a bare bar: "| X
        // | .a, .b | |".
        expected.push_back(row + (input.mimeTypes.empty() ? "|" : " |"));
    }
    // The rows of the table under the section's heading.
    std::vector<std::string> rows;
    bool inSection = false;
    for (const std::string& line : linesOf(VELTRANE_README)) {
        if (line.starts_with("## ")) {
            // Any other level-two heading ends the section; a "### " line does not, as its third
            // character is no space.
            inSection = line == "## Audio files it takes";
        } else if (inSection && line.starts_with("| ") &&
                   line != "| Kind | Extensions | MIME types |") {
            rows.push_back(line);
        }
    }
    EXPECT_EQ(rows, expected);
}

TEST(AcceptedInputs, TheDesktopEntryOffersEveryMimeType) {
    std::string mimeTypes;
    for (const AcceptedInput& input : acceptedInputs()) {
        for (const std::string& type : input.mimeTypes) {
            // The last type gets its semicolon too. The whole line is compared, so the entry must
            // list the types in the table's order.
            mimeTypes += type + ";";
        }
    }
    EXPECT_THAT(linesOf(VELTRANE_DESKTOP_ENTRY), ::testing::Contains("MimeType=" + mimeTypes));
    // The window opens the files it is handed.
    EXPECT_THAT(linesOf(VELTRANE_DESKTOP_ENTRY), ::testing::Contains("Exec=veltrane-gui %F"));
}

TEST(AcceptedInputs, ExtensionsAreMatchedWithoutRegardToCase) {
    for (const char* extension : {".flac", ".FLAC", ".Aif", ".mp3", ".pcm", ".opus"}) {
        EXPECT_TRUE(isAcceptedInputExtension(extension)) << extension;
    }
    // The match needs the leading dot and the whole text: "flac", ".flac " and ".mp" each miss by
    // one character.
    for (const char* extension : {"", ".", ".xa", ".txt", "flac", ".flac ", ".mp"}) {
        EXPECT_FALSE(isAcceptedInputExtension(extension)) << extension;
    }
}

} // namespace
} // namespace veltrane::test
