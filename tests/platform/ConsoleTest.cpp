#include "platform/Console.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace veltrane;

// A console is written a whole character at a time: half a character, written
// alone, would be shown as a replacement sign.
TEST(Utf8LineBuffer, HandsOnWholeCharactersAtEachLineAndFlush) {
    std::vector<std::string> written;
    const std::string text = "Sortie XA \xC3\xA9 \xE5\x87\xBA\xE5\x8A\x9B \xF0\x9F\x8E\xB5\n";
    {
        platform::Utf8LineBuffer buffer([&](std::string_view utf8) { written.emplace_back(utf8); });
        std::ostream stream(&buffer);
        // Byte by byte, flushed after each: no piece may end inside a character.
        for (const char c : text) {
            stream.put(c).flush();
        }
        // Each piece starts a character, so none ends inside one.
        for (const std::string& piece : written) {
            EXPECT_NE(static_cast<unsigned char>(piece.front()) & 0xC0, 0x80u) << piece;
        }
        std::string joined;
        for (const std::string& piece : written) {
            joined += piece;
        }
        EXPECT_EQ(joined, text);

        // Without a flush: a whole line goes at its end, the rest when the
        // buffer goes.
        written.clear();
        stream << "line one\nand a rest";
        EXPECT_THAT(written, ::testing::ElementsAre("line one\nand a rest"));
        stream << " \xC3";
        stream.flush();
        EXPECT_THAT(written, ::testing::ElementsAre("line one\nand a rest", " "));
        stream << "\xA9";
    }
    EXPECT_EQ(written.back(), "\xC3\xA9");
}
