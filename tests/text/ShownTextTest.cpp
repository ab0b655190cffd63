// File names as messages, logs and JSON show them: nothing in a name can act
// on a terminal or forge a line, and what is plain stays as it is.
#include "text/ShownText.h"

#include "engine/Log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veltrane::test {
namespace {

struct ShownCase {
    const char* what;
    std::string text;
    std::string shown;
    std::string log;  // shownLogText
    std::string json; // validUtf8
};

const ShownCase shownCases[] = {
    {"plain", "music/day.mp3", "music/day.mp3", "music/day.mp3", "music/day.mp3"},
    {"a Windows path keeps its backslashes", "C:\\Games\\x.xa", "C:\\Games\\x.xa",
     "C:\\Games\\x.xa", "C:\\Games\\x.xa"},
    {"letters of every length", "Caf\xC3\xA9 \xE2\x99\xAB \xF0\x9F\x8E\xB5",
     "Caf\xC3\xA9 \xE2\x99\xAB \xF0\x9F\x8E\xB5", "Caf\xC3\xA9 \xE2\x99\xAB \xF0\x9F\x8E\xB5",
     "Caf\xC3\xA9 \xE2\x99\xAB \xF0\x9F\x8E\xB5"},
    {"an escape sequence", "a\x1B[2Jb", "a\\x1B[2Jb", "a\\x1B[2Jb", "a\x1B[2Jb"},
    {"a forged log line", "a\r\nError: b", "a\\x0D\\x0AError: b", "a\r\nError: b", "a\r\nError: b"},
    {"a lone line feed, a tab, DEL", "a\nb\tc\x7F", "a\\x0Ab\\x09c\\x7F", "a\\x0Ab\\x09c\\x7F",
     "a\nb\tc\x7F"},
    {"a C1 control (CSI)",
     "a\xC2\x9B"
     "2Jb",
     "a\\u009B2Jb", "a\\u009B2Jb",
     "a\xC2\x9B"
     "2Jb"},
    {"Latin-1 bytes", "caf\xE9.mp3", "caf\\xE9.mp3", "caf\\xE9.mp3", "caf\xEF\xBF\xBD.mp3"},
    {"an overlong slash", "a\xC0\xAF", "a\\xC0\\xAF", "a\\xC0\\xAF", "a\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"a surrogate", "a\xED\xA0\x80", "a\\xED\\xA0\\x80", "a\\xED\\xA0\\x80",
     "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"a character cut at the end", "a\xE2\x99", "a\\xE2\\x99", "a\\xE2\\x99",
     "a\xEF\xBF\xBD\xEF\xBF\xBD"},
};

TEST(ShownText, EscapesWhatCouldActAndKeepsWhatIsPlain) {
    for (const ShownCase& row : shownCases) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(shownText(row.text), row.shown);
        EXPECT_EQ(shownLogText(row.text), row.log);
        EXPECT_EQ(validUtf8(row.text), row.json);
        EXPECT_EQ(isValidUtf8(row.text), row.json == row.text);
    }
    EXPECT_EQ(shownText(std::string("a\0b", 3)), "a\\x00b");
    EXPECT_EQ(quotedName("x\x1B.xa"), "\"x\\x1B.xa\"");
}

// Every log line passes through the same door: the window's log and the
// command line's show a hostile name escaped, and keep their two-line entries.
TEST(ShownText, EveryLogLineIsShownEscaped) {
    std::vector<std::string> lines;
    const ScopedLogSink sink([&](const std::string& line) { lines.push_back(line); });
    LogLine("Opening \"a\x1B]0;owned\x07.mp3\"");
    LogLine("Warning: one.\r\n two.");
    EXPECT_EQ(lines, (std::vector<std::string>{"Opening \"a\\x1B]0;owned\\x07.mp3\"",
                                               "Warning: one.\r\n two."}));
}

} // namespace
} // namespace veltrane::test
