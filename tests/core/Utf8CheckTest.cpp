#include "core/Utf8Check.h"

#include "core/Error.h"
#include "core/TextDecoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// The decoder's verdict on a UTF-8 file with these bytes after its mark.
bool DecoderAccepts(const std::string& bytes)
{
    try {
        core::DecodeText("\xEF\xBB\xBF" + bytes);
        return true;
    } catch (const core::Error&) {
        return false;
    }
}

TEST(Utf8Check, AgreesWithTheDecoderOnTheEdges)
{
    struct Case {
        const char* name;
        std::string bytes;
        bool wellFormed;
    };
    const Case cases[] = {
        {"empty", "", true},
        {"ascii_and_nul", std::string("1.2.3.4\0x", 9), true},
        {"two_three_four_bytes", "\xC3\xA9\xE2\x80\xA8\xF0\x9F\x98\x80", true},
        {"highest_code_point", "\xF4\x8F\xBF\xBF", true},
        {"noncharacter", "\xEF\xBF\xBF", true},
        {"overlong_two", "\xC0\x80", false},
        {"overlong_three", "\xE0\x80\xAF", false},
        {"overlong_four", "\xF0\x80\x80\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"above_10ffff", "\xF4\x90\x80\x80", false},
        {"lone_continuation", "a\x80", false},
        {"cut_off_at_end", "abc\xE2\x80", false},
        {"cut_off_by_ascii", "\xE2\x80x", false},
        {"invalid_behind_nul", std::string("a\0\xFF", 3), false},
        {"latin1_byte", "caf\xE9", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(DecoderAccepts(c.bytes), c.wellFormed);
        EXPECT_EQ(core::IsWellFormedUtf8(c.bytes), c.wellFormed);
        // The vector code works in blocks: the same fault far from the start.
        const std::string far = std::string(100, 'a') + c.bytes;
        EXPECT_EQ(core::IsWellFormedUtf8(far), c.wellFormed);
    }
}

TEST(Utf8Check, AgreesWithTheDecoderOnRandomBytes)
{
    // Mostly well-formed pieces with now and then a stray byte.
    static const char* const kPieces[] = {
        "a", "1.", "\xC3\xA9", "\xE2\x80\xA8", "\xF0\x9F\x98\x80", "\xED\x9F\xBF", " ", "\n"};
    std::uint32_t state = 7;
    const auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    for (int round = 0; round < 2000; ++round) {
        std::string bytes;
        const std::uint32_t length = next() % 200;
        for (std::uint32_t i = 0; i < length; ++i) {
            if (next() % 50 == 0)
                bytes += static_cast<char>(0x80 + next() % 0x80);
            else
                bytes += kPieces[next() % 8];
        }
        const bool accepted = DecoderAccepts(bytes);
        ASSERT_EQ(core::IsWellFormedUtf8(bytes), accepted) << "round " << round;
        // In pieces cut anywhere, inside sequences too.
        core::Utf8StreamCheck stream;
        bool wellFormed = true;
        for (std::size_t at = 0; at < bytes.size() && wellFormed;) {
            const std::size_t size = 1 + next() % 7;
            wellFormed = stream.Feed(std::string_view(bytes).substr(at, size));
            at += size;
        }
        wellFormed = stream.Finish() && wellFormed;
        ASSERT_EQ(wellFormed, accepted) << "round " << round << " in pieces";
    }
}

} // namespace
