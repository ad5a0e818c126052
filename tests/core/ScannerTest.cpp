#include "core/scan/AddressScanner.h"

#include "ScanCases.h"
#include "core/Error.h"
#include "core/scan/Pcre2Regex.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace core {
static void PrintTo(AddressPattern pattern, std::ostream* out)
{
    *out << (pattern == AddressPattern::Strict ? "Strict" : "Loose");
}
static void PrintTo(Engine engine, std::ostream* out)
{
    *out << (engine == Engine::Jit ? "Jit" : "Interpreter");
}
} // namespace core

namespace {

using core::AddressPattern;
using core::Engine;
using scan_cases::Results;

using scan_cases::kCases;
using scan_cases::kHigh;
using scan_cases::kLow;
using scan_cases::ScanCase;

Results Expected(const ScanCase& c, AddressPattern pattern)
{
    return pattern == AddressPattern::Strict ? c.strict : c.loose;
}

std::string Name(AddressPattern pattern, Engine engine)
{
    return std::string(pattern == AddressPattern::Strict ? "Strict" : "Loose") +
           (engine == Engine::Jit ? "Jit" : "Interpreter");
}

// The strict matcher fed in pieces of pieceSize code units, the way a file
// reader hands over what it has decoded.
Results ScanInPieces(std::u16string_view text, Engine engine, std::size_t pieceSize)
{
    core::AddressMatcher matcher(engine);
    core::AddressStream stream(matcher);
    Results found;
    std::size_t lastEnd = 0;
    const auto collect = [&](const core::AddressMatch& match) {
        EXPECT_GE(match.begin, lastEnd);
        EXPECT_EQ(match.end - match.begin, match.text.size());
        lastEnd = match.end;
        found.emplace_back(match.text);
    };
    std::size_t offset = 0;
    do {
        const std::u16string_view piece = text.substr(offset, pieceSize);
        offset += piece.size();
        stream.Feed(piece, offset == text.size(), collect);
    } while (offset < text.size());
    return found;
}

using Param = std::tuple<ScanCase, AddressPattern, Engine>;

std::string ParamName(const testing::TestParamInfo<Param>& info)
{
    const auto& [c, pattern, engine] = info.param;
    return std::string(c.name) + "_" + Name(pattern, engine);
}

class ScanTable : public testing::TestWithParam<Param> {};

TEST_P(ScanTable, FindAddressesGivesTheExpectedMatches)
{
    const auto& [c, pattern, engine] = GetParam();
    EXPECT_EQ(core::FindAddresses(c.text, pattern, engine), Expected(c, pattern));
}

INSTANTIATE_TEST_SUITE_P(EdgeCases, ScanTable,
                         testing::Combine(testing::ValuesIn(kCases),
                                          testing::Values(AddressPattern::Strict,
                                                          AddressPattern::Loose),
                                          testing::Values(Engine::Jit, Engine::Interpreter)),
                         ParamName);

// The list scan over the same table: where it takes a text it gives the
// expected matches, and it leaves every other text to the engine untouched.
class ListTable : public testing::TestWithParam<std::tuple<ScanCase, AddressPattern>> {};

Results ScanList(std::u16string_view text, AddressPattern pattern, bool& taken)
{
    Results found;
    taken = core::ForEachAddressInList(
        text, pattern, [&found](std::u16string_view match) { found.emplace_back(match); });
    return found;
}

bool IsListText(std::u16string_view text)
{
    return text.find_first_not_of(u"0123456789.\r\n") == std::u16string_view::npos;
}

TEST_P(ListTable, TakesOnlyListTextAndGivesTheExpectedMatches)
{
    const auto& [c, pattern] = GetParam();
    bool taken = false;
    const Results found = ScanList(c.text, pattern, taken);
    EXPECT_EQ(taken, IsListText(c.text));
    EXPECT_EQ(found, taken ? Expected(c, pattern) : Results{});
}

std::string ListParamName(const testing::TestParamInfo<ListTable::ParamType>& info)
{
    return std::string(std::get<0>(info.param).name) + "_" +
           (std::get<1>(info.param) == AddressPattern::Strict ? "Strict" : "Loose");
}

INSTANTIATE_TEST_SUITE_P(EdgeCases, ListTable,
                         testing::Combine(testing::ValuesIn(kCases),
                                          testing::Values(AddressPattern::Strict,
                                                          AddressPattern::Loose)),
                         ListParamName);

// The list scan takes a line of four numbers as one match without asking the
// engine; every shape of such a line (one to three digits each), with values
// in range and beyond, alone and between other lines, holds it to the engine.
TEST(ListScan, EveryShapeOfAFourNumberLineAgreesWithTheEngine)
{
    for (int shape = 0; shape < 81; ++shape) {
        for (const char16_t digit : {u'1', u'2', u'9'}) {
            std::u16string line;
            for (int number = 0, rest = shape; number < 4; ++number, rest /= 3) {
                if (number > 0)
                    line += u'.';
                line.append(static_cast<std::size_t>(rest % 3 + 1), digit);
            }
            for (const std::u16string& text :
                 {line, u"\r\n" + line + u"\r\n", u"1.2.3\n" + line + u"\r5.5.5.5.5"}) {
                for (const AddressPattern pattern :
                     {AddressPattern::Strict, AddressPattern::Loose}) {
                    SCOPED_TRACE(testing::Message() << std::string(line.begin(), line.end()) << " "
                                                    << Name(pattern, Engine::Interpreter));
                    bool taken = false;
                    EXPECT_EQ(ScanList(text, pattern, taken),
                              core::FindAddresses(text, pattern, Engine::Interpreter));
                    EXPECT_TRUE(taken);
                }
            }
        }
    }
}

// Random list texts: lines of digits and full stops of every length, runs of
// full stops, empty lines, CR LF, lone CR and lone LF.
TEST(ListScan, AgreesWithTheEngineOnRandomLists)
{
    static constexpr char16_t kAlphabet[] = u"0123456789012345.....\r\n\r\n";
    for (std::uint32_t seed = 1; seed <= 300; ++seed) {
        std::uint32_t state = seed;
        std::u16string text;
        for (int i = 0; i < 400; ++i) {
            state = state * 1664525u + 1013904223u;
            text += kAlphabet[(state >> 16) % (std::size(kAlphabet) - 1)];
        }
        for (const AddressPattern pattern : {AddressPattern::Strict, AddressPattern::Loose}) {
            SCOPED_TRACE(testing::Message()
                         << "seed " << seed << " " << Name(pattern, Engine::Interpreter));
            bool taken = false;
            ASSERT_EQ(ScanList(text, pattern, taken),
                      core::FindAddresses(text, pattern, Engine::Interpreter));
            ASSERT_TRUE(taken);
        }
    }
}

TEST(ListScan, LeavesATextWithAnyOtherCharacterToTheEngine)
{
    std::u16string list;
    for (int i = 0; i < 100; ++i)
        list += u"10.0.0." + std::u16string(1, char16_t(u'0' + i % 10)) + u"\r\n";
    // At the start, in the middle and at the end, inside and behind the
    // stretches that are checked many units at a time.
    for (const std::size_t at :
         {std::size_t{0}, std::size_t{31}, std::size_t{32}, list.size() / 2, list.size() - 1}) {
        for (const char16_t other : {u' ', u'/', u'a', u'\t', char16_t{0}, char16_t{0x0660},
                                     char16_t{0xFF10}, char16_t{0x2028}}) {
            std::u16string text = list;
            text[at] = other;
            SCOPED_TRACE(testing::Message() << "at " << at << " U+" << std::hex << int(other));
            bool taken = true;
            EXPECT_TRUE(ScanList(text, AddressPattern::Loose, taken).empty());
            EXPECT_FALSE(taken);
        }
    }
}

using MatcherParam = std::tuple<ScanCase, Engine>;

std::string MatcherParamName(const testing::TestParamInfo<MatcherParam>& info)
{
    return std::string(std::get<0>(info.param).name) + "_" +
           Name(AddressPattern::Strict, std::get<1>(info.param));
}

class MatcherTable : public testing::TestWithParam<MatcherParam> {};

TEST_P(MatcherTable, AgreesWhereverTheTextIsCut)
{
    const auto& [c, engine] = GetParam();
    EXPECT_EQ(ScanInPieces(c.text, engine, c.text.size() + 1), c.strict);
    for (std::size_t pieceSize = 1; pieceSize <= c.text.size(); ++pieceSize) {
        SCOPED_TRACE(pieceSize);
        EXPECT_EQ(ScanInPieces(c.text, engine, pieceSize), c.strict);
    }
}

INSTANTIATE_TEST_SUITE_P(EdgeCases, MatcherTable,
                         testing::Combine(testing::ValuesIn(kCases),
                                          testing::Values(Engine::Jit, Engine::Interpreter)),
                         MatcherParamName);

TEST(Scanner, PatternTextIsTheConstant)
{
    EXPECT_EQ(core::PatternText(AddressPattern::Strict), core::StrictAddressPattern);
    EXPECT_EQ(core::PatternText(AddressPattern::Loose), core::LooseAddressPattern);
}

// The wrapper turns PCRE2's codes into our types: a compile error into
// core::Error with PCRE2's message, a match-time error into Status::Error
// rather than "no match" (the scan must stop there, not skip on).
TEST(Pcre2Regex, CompileErrorIsACoreError)
{
    try {
        core::Pcre2Regex regex(u"(unclosed");
        FAIL() << "compiled";
    } catch (const core::Error& e) {
        EXPECT_NE(std::string(e.what()).find("missing closing parenthesis"), std::string::npos)
            << e.what();
    }
}

// Without this the engine table would compare the interpreter with itself.
TEST(Pcre2Regex, AddressPatternsRunOnTheJitWhereThereIsOne)
{
    if (!core::Pcre2Regex::JitAvailable())
        GTEST_SKIP() << "PCRE2 has no JIT for this machine";
    for (const AddressPattern pattern : {AddressPattern::Strict, AddressPattern::Loose}) {
        EXPECT_TRUE(core::Pcre2Regex(core::PatternText(pattern)).HasJit());
        EXPECT_TRUE(
            core::Pcre2Regex(core::PatternText(pattern), core::Pcre2Regex::Anchoring::Anchored)
                .HasJit());
    }
}

TEST(Pcre2Regex, EngineErrorIsNotNoMatch)
{
    // Catastrophic backtracking runs into PCRE2's default match limit.
    const core::Pcre2Regex regex(u"(a+)+$");
    const std::u16string subject = std::u16string(40, u'a') + u"b";
    core::Pcre2MatchData data;
    for (const bool jit : {true, false}) {
        EXPECT_EQ(regex.Match(subject, 0, data, jit).status, core::Pcre2Regex::Status::Error)
            << (jit ? "jit" : "interpreter");
    }
    EXPECT_EQ(regex.Match(u"aab", 0, data, true).status, core::Pcre2Regex::Status::NoMatch);
    const auto found = regex.Match(u"baa", 0, data, false);
    EXPECT_EQ(found.status, core::Pcre2Regex::Status::Match);
    EXPECT_EQ(found.begin, 1u);
    EXPECT_EQ(found.end, 3u);
}

// The carried character before start decides \b, as the real text does.
TEST(Matcher, ContextBeforeStartDecidesTheWordBoundary)
{
    core::AddressMatcher matcher;
    std::vector<std::size_t> begins;
    const auto collect = [&](const core::AddressMatch& match) { begins.push_back(match.begin); };
    matcher.Scan(u"a1.2.3.4 b", 1, false, collect);
    EXPECT_TRUE(begins.empty());
    matcher.Scan(u":1.2.3.4 b", 1, false, collect);
    EXPECT_EQ(begins, std::vector<std::size_t>{1});
    // Nor does a match begin before start, inside a number that began there.
    begins.clear();
    matcher.Scan(u"12.3.4.5", 1, false, collect);
    EXPECT_TRUE(begins.empty());
}

// Offsets must point at the match in the caller's buffer, also when the
// matcher had to work on a repaired copy.
TEST(Matcher, OffsetsAndTextAgreeWithTheBuffer)
{
    const std::u16string text = kHigh + u"x 10.0.0.1" + kLow + u"2 9.9.9.9";
    {
        const AddressPattern pattern = AddressPattern::Strict;
        core::AddressMatcher matcher;
        Results fromOffsets;
        Results texts;
        matcher.Scan(text, 0, false, [&](const core::AddressMatch& match) {
            std::u16string stretch = text.substr(match.begin, match.end - match.begin);
            for (char16_t& unit : stretch) {
                if (unit >= 0xD800 && unit <= 0xDFFF)
                    unit = u'\uFFFD';
            }
            fromOffsets.push_back(stretch);
            texts.emplace_back(match.text);
        });
        EXPECT_EQ(texts, core::FindAddresses(text, pattern)) << Name(pattern, Engine::Jit);
        EXPECT_EQ(fromOffsets, texts) << Name(pattern, Engine::Jit);
    }
}

// A dotted run far longer than a piece: the stream holds a few characters of
// it at a time and still takes the leftmost groups of four.
TEST(Matcher, LongDottedRunAcrossManyPieces)
{
    std::u16string text;
    for (int i = 0; i < 400; ++i)
        text += u"1.2.3.4.";
    text += u"5 6.7.8.9";
    const Results want = core::FindAddresses(text, AddressPattern::Strict);
    ASSERT_EQ(want.size(), 401u);
    for (const std::size_t pieceSize : {1, 7, 16, 17, 64}) {
        SCOPED_TRACE(pieceSize);
        EXPECT_EQ(ScanInPieces(text, Engine::Jit, pieceSize), want);
    }
}

// Text made mostly of digits and separators, where the prefilter and the
// piece boundaries meet near misses everywhere.
std::u16string DenseText(std::uint32_t seed, std::size_t size)
{
    static const char16_t kAlphabet[] =
        u"0123456789012345....::/ a_-\n\r\t\u00E9\u2028\xD83D\xDE00";
    std::u16string text;
    std::uint32_t state = seed;
    for (std::size_t i = 0; i < size; ++i) {
        state = state * 1664525u + 1013904223u;
        text += kAlphabet[(state >> 16) % (std::size(kAlphabet) - 1)];
    }
    return text;
}

TEST(Matcher, AgreesWithFindAddressesOnDenseText)
{
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
        const std::u16string text = DenseText(seed, 3000);
        for (const AddressPattern pattern : {AddressPattern::Strict, AddressPattern::Loose}) {
            const Results want = core::FindAddresses(text, pattern, Engine::Interpreter);
            ASSERT_EQ(core::FindAddresses(text, pattern, Engine::Jit), want);
            if (pattern != AddressPattern::Strict)
                continue;
            for (const std::size_t pieceSize : {1, 5, 18, 333, 4096}) {
                SCOPED_TRACE(testing::Message() << " seed " << seed << " piece " << pieceSize);
                ASSERT_EQ(ScanInPieces(text, Engine::Jit, pieceSize), want);
            }
        }
    }
}

} // namespace
