#include "core/text/Utf8Check.h"

#include "ByteScanLevels.h"
#include "core/Error.h"
#include "core/text/TextDecoder.h"

#include <gtest/gtest.h>
#include <simdjson.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace {

using scan_levels::kLevels;
using scan_levels::LevelGuard;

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

// A small fixed sequence of pseudo-random numbers.
class Random {
public:
    explicit Random(std::uint32_t seed) : m_state(seed) {}
    std::uint32_t operator()()
    {
        m_state = m_state * 1664525u + 1013904223u;
        return m_state >> 8;
    }

private:
    std::uint32_t m_state;
};

// The check in pieces of 1 to 7 bytes, cut anywhere, inside sequences too.
bool StreamAccepts(std::string_view bytes, Random& next)
{
    core::Utf8StreamCheck stream;
    bool wellFormed = true;
    for (std::size_t at = 0; at < bytes.size() && wellFormed;) {
        const std::size_t size = 1 + next() % 7;
        wellFormed = stream.Feed(bytes.substr(at, size));
        at += size;
    }
    return stream.Finish() && wellFormed;
}

// The verdict whole and in pieces, at every level.
testing::AssertionResult HasVerdictAtEveryLevel(std::string_view bytes, bool wellFormed,
                                                Random& next)
{
    for (const core::ByteScanLevel level : kLevels) {
        const LevelGuard guard(level);
        if (core::IsWellFormedUtf8(bytes) != wellFormed)
            return testing::AssertionFailure() << "whole, " << testing::PrintToString(level);
        if (StreamAccepts(bytes, next) != wellFormed)
            return testing::AssertionFailure() << "in pieces, " << testing::PrintToString(level);
    }
    return testing::AssertionSuccess();
}

struct Case {
    const char* name;
    std::string bytes;
    bool wellFormed;
};

// Each row keeps its verdict with ASCII before and after it.
const Case kEdges[] = {
    {"empty", "", true},
    {"ascii_and_nul", std::string("1.2.3.4\0x", 9), true},
    {"two_three_four_bytes", "\xC3\xA9\xE2\x80\xA8\xF0\x9F\x98\x80", true},
    {"lowest_of_each_length", "\xC2\x80\xE0\xA0\x80\xF0\x90\x80\x80", true},
    {"highest_code_point", "\xF4\x8F\xBF\xBF", true},
    {"just_below_surrogates", "\xED\x9F\xBF", true},
    {"just_above_surrogates", "\xEE\x80\x80", true},
    {"noncharacter", "\xEF\xBF\xBF", true},
    {"overlong_two", "\xC0\x80", false},
    {"overlong_two_c1", "\xC1\xBF", false},
    {"overlong_three", "\xE0\x80\xAF", false},
    {"overlong_three_9f", "\xE0\x9F\xBF", false},
    {"overlong_four", "\xF0\x80\x80\xAF", false},
    {"overlong_four_8f", "\xF0\x8F\xBF\xBF", false},
    {"surrogate", "\xED\xA0\x80", false},
    {"last_surrogate", "\xED\xBF\xBF", false},
    {"above_10ffff", "\xF4\x90\x80\x80", false},
    {"lead_f5", "\xF5\x80\x80\x80", false},
    {"lead_ff", "\xFF", false},
    {"lone_continuation", "a\x80", false},
    {"continuation_too_many", "\xC3\xA9\xA9", false},
    {"lead_after_lead", "\xC3\xC3\xA9", false},
    {"cut_off_at_end", "abc\xE2\x80", false},
    {"cut_off_by_ascii", "\xE2\x80x", false},
    {"four_cut_before_last", "\xF0\x9F\x98x", false},
    {"invalid_behind_nul", std::string("a\0\xFF", 3), false},
    {"latin1_byte", "caf\xE9", false},
};

TEST(Utf8Check, AgreesWithTheDecoderOnTheEdges)
{
    for (const Case& c : kEdges) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(DecoderAccepts(c.bytes), c.wellFormed);
        for (const core::ByteScanLevel level : kLevels) {
            SCOPED_TRACE(testing::PrintToString(level));
            const LevelGuard guard(level);
            EXPECT_EQ(core::IsWellFormedUtf8(c.bytes), c.wellFormed);
        }
    }
}

// The vector code works in blocks of 32 bytes, checks 64 at a time and skips
// ASCII 128 at a time; the rest of a text goes through a buffer. Each edge at
// every offset around those borders, after ASCII and after two-byte
// characters (so the block before is no ASCII block), with texts ending in
// each of the paths.
TEST(Utf8Check, EdgesAtEveryOffsetAcrossTheBlocks)
{
    for (const core::ByteScanLevel level : kLevels) {
        SCOPED_TRACE(testing::PrintToString(level));
        const LevelGuard guard(level);
        for (const Case& c : kEdges) {
            SCOPED_TRACE(c.name);
            for (std::size_t offset = 0; offset <= 200; ++offset) {
                for (const bool twoByteBefore : {false, true}) {
                    std::string before(offset % 2, 'a');
                    for (std::size_t i = 0; i < offset / 2; ++i)
                        before += twoByteBefore ? "\xD0\x96" : "ab";
                    for (const std::size_t after : {0, 1, 33, 70}) {
                        const std::string bytes = before + c.bytes + std::string(after, 'z');
                        ASSERT_EQ(core::IsWellFormedUtf8(bytes), c.wellFormed)
                            << "offset " << offset << ", after " << after
                            << (twoByteBefore ? ", two-byte before" : "");
                    }
                }
            }
        }
    }
}

TEST(Utf8Check, FaultAfterOrBeforeALongRun)
{
    const std::string ascii(std::size_t{1} << 20, 'x');
    std::string cyrillic;
    while (cyrillic.size() < ascii.size())
        cyrillic += "\xD0\x96\xE4\xB8\xAD";
    struct Run {
        const char* name;
        std::string bytes;
    };
    const Run runs[] = {{"ascii", ascii}, {"non_ascii", cyrillic}};
    for (const core::ByteScanLevel level : kLevels) {
        SCOPED_TRACE(testing::PrintToString(level));
        const LevelGuard guard(level);
        for (const Run& run : runs) {
            SCOPED_TRACE(run.name);
            EXPECT_TRUE(core::IsWellFormedUtf8(run.bytes));
            EXPECT_FALSE(core::IsWellFormedUtf8(run.bytes + "\xE2\x82"));
            EXPECT_FALSE(core::IsWellFormedUtf8(run.bytes + "\xED\xA0\x80" + ascii));
            // A fault at the start must outlast a long clean run after it.
            EXPECT_FALSE(core::IsWellFormedUtf8("\xE2\x82" + run.bytes));
            EXPECT_FALSE(core::IsWellFormedUtf8("\xC0\x80" + run.bytes));
        }
    }
}

// Mostly well-formed pieces with now and then a stray byte: the decoder's
// verdict whole and in pieces, at each level.
TEST(Utf8Check, AgreesWithTheDecoderOnRandomBytes)
{
    static const char* const kPieces[] = {
        "a", "1.", "\xC3\xA9", "\xE2\x80\xA8", "\xF0\x9F\x98\x80", "\xED\x9F\xBF", " ", "\n"};
    Random next(7);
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
        ASSERT_TRUE(HasVerdictAtEveryLevel(bytes, accepted, next)) << "round " << round;
    }
}

// simdjson's validator as the reference, on texts built from the bytes where
// the rules change: each lead byte's neighbours, the edges of each range of
// second bytes, ASCII and NUL. Long enough to span several 128-byte steps.
TEST(Utf8Check, AgreesWithSimdjsonOnRandomBytes)
{
    static const unsigned char kBytes[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF,
                                           0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE,
                                           0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF};
    static const char* const kValid[] = {"\xC3\xA9",         "\xE2\x80\xA8", "\xF0\x9F\x98\x80",
                                         "\xF4\x8F\xBF\xBF", "\xED\x9F\xBF", "\xE0\xA0\x80"};
    Random next(11);
    int accepted = 0;
    for (int round = 0; round < 4000; ++round) {
        std::string bytes;
        const std::uint32_t length = next() % 400;
        // Fewer stray bytes in some rounds, so that more texts pass.
        const std::uint32_t strayOneIn = round % 2 == 0 ? 8 : 400;
        while (bytes.size() < length) {
            const std::uint32_t pick = next() % strayOneIn;
            if (pick == 0)
                bytes += static_cast<char>(kBytes[next() % std::size(kBytes)]);
            else if (pick % 4 == 0)
                bytes += kValid[next() % std::size(kValid)];
            else
                bytes += static_cast<char>(' ' + next() % 90);
        }
        const bool reference = simdjson::validate_utf8(bytes.data(), bytes.size());
        accepted += reference;
        ASSERT_TRUE(HasVerdictAtEveryLevel(bytes, reference, next)) << "round " << round;
    }
    // Both verdicts must be common, or the comparison says little.
    EXPECT_GT(accepted, 500);
    EXPECT_LT(accepted, 3500);
}

} // namespace
