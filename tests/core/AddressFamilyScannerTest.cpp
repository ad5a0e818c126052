#include "core/scan/AddressFamilyScanner.h"

#include "ScanCases.h"
#include "core/text/Unicode.h"
#include "core/text/Utf.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using scan_cases::Results;

Results Unpacked(const std::vector<core::AddressKey>& keys)
{
    Results texts;
    for (const core::AddressKey key : keys)
        texts.push_back(core::UnpackAddress(key));
    return texts;
}

// One chunk of bytes in pieces of pieceSize.
void ScanBytes(core::AddressFamilyScanner& scanner, std::string_view chunk,
               std::optional<char16_t> before, std::size_t pieceSize,
               std::vector<core::AddressKey>& keys)
{
    scanner.BeginBytes(before);
    std::size_t at = 0;
    do {
        const std::string_view piece = chunk.substr(at, pieceSize);
        at += piece.size();
        scanner.ScanBytes(piece, at == chunk.size(), keys);
    } while (at < chunk.size());
}

// One chunk of UTF-16 text in pieces of pieceSize, written where the scanner
// keeps its text, as the decoder writes it.
void ScanText(core::AddressFamilyScanner& scanner, std::u16string_view chunk,
              std::optional<char16_t> before, std::size_t pieceSize,
              std::vector<core::AddressKey>& keys)
{
    scanner.BeginText(before);
    std::size_t at = 0;
    do {
        const std::u16string_view piece = chunk.substr(at, pieceSize);
        at += piece.size();
        scanner.TextBuffer().append(piece);
        scanner.ScanText(at == chunk.size(), keys);
    } while (at < chunk.size());
}

class FamilyScanTable : public testing::TestWithParam<scan_cases::ScanCase> {};

// The table's strict matches through the interface, one scanner for every
// chunk as a worker has it: whole and in pieces, bytes and UTF-16 text. A
// lone surrogate reads U+FFFD, in UTF-8 as well, which changes no match.
TEST_P(FamilyScanTable, GivesTheStrictMatchesInPieces)
{
    const scan_cases::ScanCase& c = GetParam();
    const std::unique_ptr<core::AddressFamilyScanner> scanner = core::MakeIpv4Scanner();
    const std::string bytes = core::ToUtf8(c.text);
    for (const std::size_t pieceSize :
         {std::size_t{1}, std::size_t{3}, std::size_t{16}, c.text.size() + 1}) {
        SCOPED_TRACE(testing::Message() << "pieces of " << pieceSize);
        std::vector<core::AddressKey> keys;
        ScanBytes(*scanner, bytes, std::nullopt, pieceSize, keys);
        EXPECT_EQ(Unpacked(keys), c.strict) << "bytes";
        keys.clear();
        ScanText(*scanner, c.text, std::nullopt, pieceSize, keys);
        EXPECT_EQ(Unpacked(keys), c.strict) << "text";
    }
}

// The cut rule holds the scanner to its word: two chunks cut after a
// character that MayCutAfter allows, each begun after the character before
// it, give the matches of the whole. (The encoding's half of the rule: a
// text cut only after ASCII bytes, and never inside a surrogate pair.)
TEST_P(FamilyScanTable, ChunksCutWhereTheRuleAllowsGiveTheWhole)
{
    const scan_cases::ScanCase& c = GetParam();
    const std::unique_ptr<core::AddressFamilyScanner> scanner = core::MakeIpv4Scanner();
    for (std::size_t i = 0; i + 1 < c.text.size(); ++i) {
        const char16_t after = c.text[i];
        if (!scanner->MayCutAfter(after) || core::IsHighSurrogate(after))
            continue;
        SCOPED_TRACE(testing::Message() << "cut after " << i);
        std::vector<core::AddressKey> keys;
        ScanText(*scanner, c.text.substr(0, i + 1), std::nullopt, 7, keys);
        ScanText(*scanner, c.text.substr(i + 1), after, 7, keys);
        EXPECT_EQ(Unpacked(keys), c.strict) << "text";
        if (after < 0x80) {
            const std::string head = core::ToUtf8(c.text.substr(0, i + 1));
            const std::string tail = core::ToUtf8(c.text.substr(i + 1));
            keys.clear();
            ScanBytes(*scanner, head, std::nullopt, 7, keys);
            ScanBytes(*scanner, tail, after, 7, keys);
            EXPECT_EQ(Unpacked(keys), c.strict) << "bytes";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EdgeCases, FamilyScanTable, testing::ValuesIn(scan_cases::kCases),
                         [](const testing::TestParamInfo<scan_cases::ScanCase>& row) {
                             return std::string(row.param.name);
                         });

TEST(Ipv4Scanner, NoCutInsideARunOfNumbers)
{
    const std::unique_ptr<core::AddressFamilyScanner> scanner = core::MakeIpv4Scanner();
    for (const char32_t c : {U'0', U'5', U'9', U'.'})
        EXPECT_FALSE(scanner->MayCutAfter(c)) << static_cast<unsigned>(c);
    for (const char32_t c : {U' ', U'a', U'_', U':', U'/', U'\n', U'\0', U'\u00B9', U'\uFFFD'})
        EXPECT_TRUE(scanner->MayCutAfter(c)) << static_cast<unsigned>(c);
    EXPECT_EQ(scanner->LongestMatch(), std::u16string_view(u"255.255.255.255").size());
}

} // namespace
