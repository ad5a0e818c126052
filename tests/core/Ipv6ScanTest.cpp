// The IPv6 rule's table of forms and traps through the PCRE2 reference, the
// byte scan at every vector level (whole, and as a stream cut at every
// position) and the family's scanner (bytes and UTF-16 text, in pieces and in
// chunks cut where its rule allows).
#include "ByteScanLevels.h"
#include "Ipv6ScanCases.h"
#include "core/scan/Ipv6ByteScan.h"
#include "core/scan/Ipv6Pattern.h"
#include "core/scan/Ipv6Scanner.h"
#include "core/text/Unicode.h"
#include "core/text/Utf.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace {

using ipv6_cases::Results;

// The values found, as the reference's texts would read back.
std::vector<core::Ipv6Address> Values(const Results& texts)
{
    std::vector<core::Ipv6Address> values;
    for (const std::u16string& text : texts) {
        const std::optional<core::Ipv6Address> value = core::ParseIpv6Address(text);
        EXPECT_TRUE(value) << core::ToUtf8(text);
        values.push_back(value.value_or(core::Ipv6Address{}));
    }
    return values;
}

// The bytes from each match's begin to its end parse to the value found there.
void ExpectAtOffsets(std::string_view bytes, const std::vector<core::Ipv6Address>& values,
                     const std::vector<std::uint64_t>& begins,
                     const std::vector<std::uint64_t>& ends)
{
    ASSERT_EQ(values.size(), begins.size());
    ASSERT_EQ(values.size(), ends.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        ASSERT_LT(begins[i], ends[i]);
        const std::string_view match = bytes.substr(begins[i], ends[i] - begins[i]);
        EXPECT_EQ(core::ParseIpv6Address(match), values[i]) << "offset " << begins[i];
    }
}

std::vector<core::Ipv6Address> ScanWhole(std::string_view bytes,
                                         std::vector<std::uint64_t>* begins = nullptr,
                                         std::vector<std::uint64_t>* ends = nullptr)
{
    std::vector<core::Ipv6Address> values;
    EXPECT_EQ(core::ScanIpv6Bytes(bytes, core::kTextStart, false, values, begins, ends),
              bytes.size());
    return values;
}

// The stream fed two pieces cut at every position, then pieces of a few sizes.
void ExpectStreamGives(std::string_view bytes, const std::vector<core::Ipv6Address>& want)
{
    core::Ipv6ByteStream stream;
    for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
        std::vector<core::Ipv6Address> values;
        std::vector<std::uint64_t> begins;
        std::vector<std::uint64_t> ends;
        stream.Feed(bytes.substr(0, cut), false, values, &begins, &ends);
        stream.Feed(bytes.substr(cut), true, values, &begins, &ends);
        EXPECT_EQ(values, want) << "cut at " << cut;
        ExpectAtOffsets(bytes, values, begins, ends);
    }
    for (const std::size_t size : {1, 3, 17, 100}) {
        std::vector<core::Ipv6Address> values;
        std::size_t at = 0;
        do {
            const std::string_view piece = bytes.substr(at, size);
            at += piece.size();
            stream.Feed(piece, at == bytes.size(), values);
        } while (at < bytes.size());
        EXPECT_EQ(values, want) << "pieces of " << size;
    }
}

// --- The reference ---------------------------------------------------------------------

class Ipv6Reference
    : public testing::TestWithParam<std::tuple<ipv6_cases::Ipv6Case, core::Engine>> {};

TEST_P(Ipv6Reference, FindsTheTablesMatches)
{
    const auto& [c, engine] = GetParam();
    EXPECT_EQ(core::FindIpv6Addresses(c.text, engine), c.want) << c.why;
}

INSTANTIATE_TEST_SUITE_P(Table, Ipv6Reference,
                         testing::Combine(testing::ValuesIn(ipv6_cases::kCases),
                                          testing::Values(core::Engine::Jit,
                                                          core::Engine::Interpreter)),
                         [](const auto& row) {
                             return std::string(std::get<0>(row.param).name) +
                                    (std::get<1>(row.param) == core::Engine::Jit ? "_Jit"
                                                                                 : "_Interpreter");
                         });

// --- The byte scan at every level ------------------------------------------------------

class Ipv6ByteScan
    : public testing::TestWithParam<std::tuple<ipv6_cases::Ipv6Case, core::ByteScanLevel>> {};

TEST_P(Ipv6ByteScan, FindsTheTablesMatchesWholeAndCut)
{
    const auto& [c, level] = GetParam();
    const scan_levels::LevelGuard guard(level);
    if (!guard.Holds(level))
        GTEST_SKIP() << "the processor lacks this level";
    const std::string bytes = core::ToUtf8(c.text);
    const std::vector<core::Ipv6Address> want = Values(c.want);
    std::vector<std::uint64_t> begins;
    std::vector<std::uint64_t> ends;
    EXPECT_EQ(ScanWhole(bytes, &begins, &ends), want) << c.why;
    ExpectAtOffsets(bytes, want, begins, ends);
    ExpectStreamGives(bytes, want);
}

INSTANTIATE_TEST_SUITE_P(Table, Ipv6ByteScan,
                         testing::Combine(testing::ValuesIn(ipv6_cases::kCases),
                                          testing::ValuesIn(scan_levels::kLevels)),
                         [](const auto& row) {
                             std::ostringstream level;
                             core::PrintTo(std::get<1>(row.param), &level);
                             return std::string(std::get<0>(row.param).name) + "_" + level.str();
                         });

class Ipv6ByteScanLevels : public testing::TestWithParam<core::ByteScanLevel> {};

// The whole table in one text, moved across the blocks of 64 bytes and the
// batches the colons are searched in, against the reference.
TEST_P(Ipv6ByteScanLevels, AgreesWithTheReferenceAtEveryAlignment)
{
    const scan_levels::LevelGuard guard(GetParam());
    if (!guard.Holds(GetParam()))
        GTEST_SKIP() << "the processor lacks this level";
    std::u16string table;
    for (const ipv6_cases::Ipv6Case& c : ipv6_cases::kCases)
        table += c.text + u"\n";
    for (std::size_t shift = 0; shift <= 64; ++shift) {
        SCOPED_TRACE(testing::Message() << "shift " << shift);
        const std::u16string text = std::u16string(shift, u' ') + table;
        const std::string bytes = core::ToUtf8(text);
        const std::vector<core::Ipv6Address> want = Values(core::FindIpv6Addresses(text));
        EXPECT_EQ(ScanWhole(bytes), want);
        core::Ipv6ByteStream stream;
        std::vector<core::Ipv6Address> values;
        for (std::size_t at = 0; at < bytes.size(); at += 61)
            stream.Feed(std::string_view(bytes).substr(at, 61), at + 61 >= bytes.size(), values);
        EXPECT_EQ(values, want) << "pieces of 61";
    }
}

// A run of run characters longer than any match, cut anywhere, leaves the
// stream no more to keep than a match needs, and an address right after it
// is still found.
TEST_P(Ipv6ByteScanLevels, LongRunsAreNoMatchInAnyPieces)
{
    const scan_levels::LevelGuard guard(GetParam());
    if (!guard.Holds(GetParam()))
        GTEST_SKIP() << "the processor lacks this level";
    std::string bytes;
    for (int i = 0; i < 200; ++i)
        bytes += "1:a.";
    bytes += " ::1 ";
    bytes += std::string(300, ':') + " fe80::2";
    const std::vector<core::Ipv6Address> want = Values({u"::1", u"fe80::2"});
    EXPECT_EQ(ScanWhole(bytes), want);
    ExpectStreamGives(bytes, want);
}

INSTANTIATE_TEST_SUITE_P(Levels, Ipv6ByteScanLevels, testing::ValuesIn(scan_levels::kLevels));

// --- The family's scanner ----------------------------------------------------------------

void ScanBytes(core::Ipv6Scanner& scanner, std::string_view chunk, std::optional<char16_t> before,
               std::size_t pieceSize, std::vector<core::Ipv6Address>& values)
{
    scanner.BeginBytes(before);
    std::size_t at = 0;
    do {
        const std::string_view piece = chunk.substr(at, pieceSize);
        at += piece.size();
        scanner.ScanBytes(piece, at == chunk.size(), values);
    } while (at < chunk.size());
}

void ScanText(core::Ipv6Scanner& scanner, std::u16string_view chunk, std::optional<char16_t> before,
              std::size_t pieceSize, std::vector<core::Ipv6Address>& values)
{
    scanner.BeginText(before);
    std::size_t at = 0;
    do {
        const std::u16string_view piece = chunk.substr(at, pieceSize);
        at += piece.size();
        scanner.TextBuffer().append(piece);
        scanner.ScanText(at == chunk.size(), values);
    } while (at < chunk.size());
}

class Ipv6FamilyScan : public testing::TestWithParam<ipv6_cases::Ipv6Case> {};

// One scanner for every chunk, as a worker has it: bytes and UTF-16 text,
// whole and in pieces.
TEST_P(Ipv6FamilyScan, GivesTheTablesMatchesInPieces)
{
    const ipv6_cases::Ipv6Case& c = GetParam();
    const std::vector<core::Ipv6Address> want = Values(c.want);
    core::Ipv6Scanner scanner;
    const std::string bytes = core::ToUtf8(c.text);
    for (const std::size_t pieceSize :
         {std::size_t{1}, std::size_t{3}, std::size_t{16}, c.text.size() + 1}) {
        SCOPED_TRACE(testing::Message() << "pieces of " << pieceSize);
        std::vector<core::Ipv6Address> values;
        ScanBytes(scanner, bytes, std::nullopt, pieceSize, values);
        EXPECT_EQ(values, want) << "bytes";
        values.clear();
        ScanText(scanner, c.text, std::nullopt, pieceSize, values);
        EXPECT_EQ(values, want) << "text";
    }
}

// Two chunks cut after a character that MayCutAfter allows, each begun
// after the character before it, give the matches of the whole.
TEST_P(Ipv6FamilyScan, ChunksCutWhereTheRuleAllowsGiveTheWhole)
{
    const ipv6_cases::Ipv6Case& c = GetParam();
    const std::vector<core::Ipv6Address> want = Values(c.want);
    core::Ipv6Scanner scanner;
    for (std::size_t i = 0; i + 1 < c.text.size(); ++i) {
        const char16_t after = c.text[i];
        if (!scanner.MayCutAfter(after) || core::IsHighSurrogate(after))
            continue;
        SCOPED_TRACE(testing::Message() << "cut after " << i);
        std::vector<core::Ipv6Address> values;
        ScanText(scanner, c.text.substr(0, i + 1), std::nullopt, 7, values);
        ScanText(scanner, c.text.substr(i + 1), after, 7, values);
        EXPECT_EQ(values, want) << "text";
        if (after < 0x80) {
            values.clear();
            ScanBytes(scanner, core::ToUtf8(c.text.substr(0, i + 1)), std::nullopt, 7, values);
            ScanBytes(scanner, core::ToUtf8(c.text.substr(i + 1)), after, 7, values);
            EXPECT_EQ(values, want) << "bytes";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Ipv6FamilyScan, testing::ValuesIn(ipv6_cases::kCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(Ipv6Scanner, NoCutInsideARunOfHexDigitsColonsAndFullStops)
{
    const core::Ipv6Scanner scanner;
    for (const char32_t c : {U'0', U'9', U'a', U'f', U'A', U'F', U':', U'.'})
        EXPECT_FALSE(scanner.MayCutAfter(c)) << static_cast<unsigned>(c);
    for (const char32_t c :
         {U' ', U'g', U'G', U'z', U'_', U'%', U'[', U']', U'/', U'\n', U'\0', U'\u00E9', U'\uFFFD'})
        EXPECT_TRUE(scanner.MayCutAfter(c)) << static_cast<unsigned>(c);
    EXPECT_EQ(scanner.LongestMatch(),
              std::u16string_view(u"0000:0000:0000:0000:0000:ffff:255.255.255.255").size());
}

} // namespace
