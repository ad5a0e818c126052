#include "core/text/Utf.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf, LoneSurrogatesBecomeReplacementCharacter)
{
    EXPECT_EQ(core::ToUtf8(u"a\xD800"
                           u"b"),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(core::ToUtf8(u"\xDC00"), "\xEF\xBF\xBD");
    EXPECT_EQ(core::ToUtf8(u"\xD83D\xDE00"), "\xF0\x9F\x98\x80");
}

TEST(Utf, RoundTripsEveryPlane)
{
    const std::u16string text = u"ASCII ü € \xD83D\xDE00";
    EXPECT_EQ(core::FromUtf8(core::ToUtf8(text)), text);
}

TEST(Utf, IllFormedBytesBecomeOneReplacementEach)
{
    EXPECT_EQ(core::FromUtf8("a\xC0\xAF"
                             "b"),
              u"a\xFFFD\xFFFD"
              u"b");                                                  // overlong
    EXPECT_EQ(core::FromUtf8("\xED\xA0\x80"), u"\xFFFD\xFFFD\xFFFD"); // encoded surrogate
    EXPECT_EQ(core::FromUtf8("\xE2\x82"), u"\xFFFD\xFFFD");           // cut short
}

TEST(Utf, PathTextEscapesBytesThatAreNotUtf8)
{
    EXPECT_EQ(core::PathText("/tmp/caf\xE9.log"), u"/tmp/caf\\xE9.log");
    EXPECT_EQ(core::PathText("caf\xC3\xA9.log"), u"caf\u00E9.log");
    EXPECT_EQ(core::PathText("\xE2\x82"), u"\\xE2\\x82");
    // Control characters cannot reach a terminal raw.
    EXPECT_EQ(core::PathText("x\x1B[31m.txt"), u"x\\x1B[31m.txt");
    EXPECT_EQ(core::PathText("a\nb\x7F"), u"a\\x0Ab\\x7F");
    EXPECT_EQ(core::PathText("c\xC2\x9B"
                             "2J"),
              u"c\\xC2\\x9B2J");
    EXPECT_EQ(core::PathText("\xC2\xA0"), u"\u00A0"); // no control character
    EXPECT_EQ(core::PathFromUtf16(u"caf\u00E9").native(), "caf\xC3\xA9");
}

} // namespace
