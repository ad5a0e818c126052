#include "core/Messages.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

TEST(QuotedText, ControlCharactersAreShownAsTheirBytes)
{
    // Escape sequences from a rule file must not reach a terminal (issue 24);
    // bytes are written as file names write them (\xE9).
    const struct {
        const char* name;
        std::string bytes;
        std::string want;
    } cases[] = {
        {"plain", "10.0.0.0/8 # Büro", "10.0.0.0/8 # Büro"},
        {"title_then_clear", "\x1B]0;owned\x07\x1B[2J", "\\x1B]0;owned\\x07\\x1B[2J"},
        {"nul", "a\0b"s, "a\\x00b"},
        {"tab_cr_lf", "a\tb\rc\nd", "a\\x09b\\x0Dc\\x0Ad"},
        {"unit_separator_and_del", "\x1F\x7F", "\\x1F\\x7F"},
        {"c1_csi_and_nel",
         "\xC2\x9B"
         "31m\xC2\x85",
         "\\xC2\\x9B"
         "31m\\xC2\\x85"},
        {"c1_edges", "\xC2\x80\xC2\x9F\xC2\xA0", "\\xC2\\x80\\xC2\\x9F\xC2\xA0"},
        {"lone_c1_byte_is_no_character", "\x9B[2J", "\xEF\xBF\xBD[2J"},
        {"space_and_tilde_stay", " ~", " ~"},
        // The cut counts characters as they are in the file, and never
        // splits an escape.
        {"cut_after_a_control", std::string(59, '7') + "\x1B[2J",
         std::string(59, '7') + "\\x1B\xE2\x80\xA6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(core::QuotedText(c.bytes), c.want);
    }
}

TEST(QuotedText, AHugeTextIsCutWithoutBeingDecodedWhole)
{
    // Four bytes a character at most: what is decoded still tells that the
    // text is longer than the limit, whatever its characters.
    for (const auto& unit : {"7"s, "\xC3\xBC"s, "\xF0\x9F\x98\x80"s, "\xFF"s}) {
        std::string text;
        for (int i = 0; i < 100; ++i) {
            text += unit;
        }
        const std::string quoted = core::QuotedText(text, 10);
        EXPECT_TRUE(quoted.ends_with("\xE2\x80\xA6")) << quoted;
    }
    EXPECT_EQ(core::QuotedText("1234567890", 10), "1234567890");
    EXPECT_EQ(core::QuotedText("12345678901", 10), "1234567890\xE2\x80\xA6");
}

} // namespace
