#include "core/rules/AddressRanges.h"
#include "core/rules/ExclusionList.h"

#include "BytePieces.h"
#include "TempFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using core::AddressRange;
using testing_support::ErrorText;
using namespace std::string_literals;

constexpr std::uint32_t Ip(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d)
{
    return (a << 24) | (b << 16) | (c << 8) | d;
}

TEST(ParseDottedAddress, TakesOnlyFourDecimalNumbersUpTo255)
{
    const struct {
        const char* text;
        std::optional<std::uint32_t> want;
    } cases[] = {
        {"1.2.3.4", Ip(1, 2, 3, 4)},
        {"010.001.002.003", Ip(10, 1, 2, 3)}, // decimal, never octal
        {"0.0.0.0", 0},
        {"255.255.255.255", 0xFFFFFFFF},
        {"256.1.1.1", std::nullopt},
        {"1.2.3.0255", std::nullopt},
        {"1.2.3", std::nullopt},
        {"1.2.3.4.5", std::nullopt},
        {"1.2..4", std::nullopt},
        {" 1.2.3.4", std::nullopt},
        {"1.2.3.4 ", std::nullopt},
        {"1.2.3.4:80", std::nullopt},
        {"1.2.3.4/32", std::nullopt},
        {"+1.2.3.4", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(core::ParseDottedAddress(std::string_view(c.text)), c.want);
        const std::string text = c.text;
        EXPECT_EQ(core::ParseDottedAddress(std::u16string(text.begin(), text.end())), c.want);
    }
}

TEST(AddressRangeTable, MergesOverlappingAndAdjacentRanges)
{
    const struct {
        const char* name;
        std::vector<AddressRange> ranges;
        std::vector<AddressRange> want;
    } cases[] = {
        {"none", {}, {}},
        {"sorted", {{9, 9}, {1, 3}}, {{1, 3}, {9, 9}}},
        {"overlapping", {{1, 5}, {3, 8}}, {{1, 8}}},
        {"nested", {{1, 10}, {3, 4}}, {{1, 10}}},
        {"adjacent", {{1, 2}, {3, 4}}, {{1, 4}}},
        {"gap_of_one_stays", {{1, 2}, {4, 5}}, {{1, 2}, {4, 5}}},
        {"duplicates", {{7, 7}, {7, 7}}, {{7, 7}}},
        {"up_to_the_top",
         {{0xFFFFFFFF, 0xFFFFFFFF}, {0xFFFFFF00, 0xFFFFFFFF}, {5, 6}},
         {{5, 6}, {0xFFFFFF00, 0xFFFFFFFF}}},
        {"everything", {{0, 0xFFFFFFFF}, {4, 4}}, {{0, 0xFFFFFFFF}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(core::AddressRangeTable(c.ranges).Ranges(), c.want);
    }
}

TEST(AddressRangeTable, ContainsExactlyTheAddressesOfItsRanges)
{
    const core::AddressRangeTable table({core::CidrRange(Ip(10, 0, 0, 0), 8),
                                         {Ip(1, 2, 3, 4), Ip(1, 2, 3, 4)},
                                         {0xFFFFFFFF, 0xFFFFFFFF}});
    const struct {
        std::uint32_t address;
        bool want;
    } cases[] = {
        {Ip(9, 255, 255, 255), false},
        {Ip(10, 0, 0, 0), true},
        {Ip(10, 255, 255, 255), true},
        {Ip(11, 0, 0, 0), false},
        {Ip(1, 2, 3, 3), false},
        {Ip(1, 2, 3, 4), true},
        {Ip(1, 2, 3, 5), false},
        {0, false},
        {0xFFFFFFFF, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(table.Contains(c.address), c.want);
    }
    EXPECT_FALSE(core::AddressRangeTable().Contains(0));
}

TEST(AddressRangeTable, ALargeTableAgreesWithALookAtEveryRange)
{
    // Large enough for the per-block index; ranges of every size, so that
    // some span many blocks and many share one.
    std::mt19937 random(11);
    std::vector<AddressRange> ranges;
    for (int i = 0; i < 3000; ++i) {
        ranges.push_back(core::CidrRange(static_cast<std::uint32_t>(random()),
                                         static_cast<unsigned>(8 + random() % 25)));
    }
    ranges.push_back({0xFFFFFFF0, 0xFFFFFFFF});
    ranges.push_back({0, 3});
    const core::AddressRangeTable table(ranges);
    const auto slow = [&](std::uint32_t address) {
        return std::any_of(ranges.begin(), ranges.end(), [&](const AddressRange& r) {
            return r.first <= address && address <= r.last;
        });
    };
    std::vector<std::uint32_t> probes = {0, 4, 0xFFFFFFEF, 0xFFFFFFFF};
    for (const AddressRange& r : ranges) {
        probes.insert(probes.end(), {r.first - 1, r.first, r.last, r.last + 1});
    }
    for (int i = 0; i < 20000; ++i) {
        probes.push_back(static_cast<std::uint32_t>(random()));
    }
    for (const std::uint32_t address : probes) {
        ASSERT_EQ(table.Contains(address), slow(address)) << address;
    }
}

TEST(SpecialPurposeRanges, CoverTheNonGlobalBlocksAndNothingNextToThem)
{
    const auto special = core::SpecialPurposeRanges();
    const core::AddressRangeTable table({special.begin(), special.end()});
    // Each registry entry by its first and last address and its neighbours.
    const struct {
        const char* address;
        bool want;
    } cases[] = {
        {"0.0.0.0", true},
        {"0.255.255.255", true},
        {"1.0.0.0", false},
        {"9.255.255.255", false},
        {"10.0.0.0", true},
        {"10.255.255.255", true},
        {"11.0.0.0", false},
        {"100.63.255.255", false},
        {"100.64.0.0", true},
        {"100.127.255.255", true},
        {"100.128.0.0", false},
        {"126.255.255.255", false},
        {"127.0.0.0", true},
        {"127.255.255.255", true},
        {"128.0.0.0", false},
        {"169.253.255.255", false},
        {"169.254.0.0", true},
        {"169.254.255.255", true},
        {"169.255.0.0", false},
        {"172.15.255.255", false},
        {"172.16.0.0", true},
        {"172.31.255.255", true},
        {"172.32.0.0", false},
        // 192.0.0.0/24 and the entries inside it; .9 and .10 are globally
        // reachable anycast addresses (issue 24).
        {"191.255.255.255", false},
        {"192.0.0.0", true},
        {"192.0.0.7", true},
        {"192.0.0.8", true},
        {"192.0.0.9", false},
        {"192.0.0.10", false},
        {"192.0.0.11", true},
        {"192.0.0.170", true},
        {"192.0.0.171", true},
        {"192.0.0.255", true},
        {"192.0.1.0", false},
        {"192.0.1.255", false},
        {"192.0.2.0", true},
        {"192.0.2.255", true},
        {"192.0.3.0", false},
        // Globally reachable entries.
        {"192.31.196.0", false},
        {"192.31.196.255", false},
        {"192.52.193.0", false},
        {"192.52.193.255", false},
        {"192.175.48.0", false},
        {"192.175.48.255", false},
        // The deprecated 6to4 block has no value; its 6a44 address has one.
        {"192.88.99.0", false},
        {"192.88.99.1", false},
        {"192.88.99.2", true},
        {"192.88.99.3", false},
        {"192.88.99.255", false},
        {"192.167.255.255", false},
        {"192.168.0.0", true},
        {"192.168.255.255", true},
        {"192.169.0.0", false},
        {"198.17.255.255", false},
        {"198.18.0.0", true},
        {"198.19.255.255", true},
        {"198.20.0.0", false},
        {"198.51.99.255", false},
        {"198.51.100.0", true},
        {"198.51.100.255", true},
        {"198.51.101.0", false},
        {"203.0.112.255", false},
        {"203.0.113.0", true},
        {"203.0.113.255", true},
        {"203.0.114.0", false},
        // Multicast, then the reserved block up to the limited broadcast.
        {"223.255.255.255", false},
        {"224.0.0.0", true},
        {"239.255.255.255", true},
        {"240.0.0.0", true},
        {"255.255.255.254", true},
        {"255.255.255.255", true},
        {"8.8.8.8", false},
        {"66.249.66.1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(table.Contains(*core::ParseDottedAddress(std::string_view(c.address))), c.want);
    }
}

TEST(ExclusionList, ReadsAddressesAndRangesWithCommentsAndBlanks)
{
    const struct {
        const char* name;
        std::string bytes;
        std::vector<AddressRange> want;
    } cases[] = {
        {"empty", "", {}},
        {"mark_only", "\xEF\xBB\xBF", {}},
        {"mark_then_entry",
         "\xEF\xBB\xBF"
         "1.2.3.4\n",
         {{Ip(1, 2, 3, 4), Ip(1, 2, 3, 4)}}},
        {"crlf_and_no_last_break",
         "1.2.3.4\r\n203.0.113.0/24",
         {{Ip(1, 2, 3, 4), Ip(1, 2, 3, 4)}, {Ip(203, 0, 113, 0), Ip(203, 0, 113, 255)}}},
        {"blanks_comments_empty_lines",
         "# office and servers\n\n   \t\n  10.0.0.0/8   # office\n\t5.6.7.8\t\r\n#1.1.1.1\n",
         {{Ip(10, 0, 0, 0), Ip(10, 255, 255, 255)}, {Ip(5, 6, 7, 8), Ip(5, 6, 7, 8)}}},
        {"comment_right_behind", "9.9.9.9#dns\n", {{Ip(9, 9, 9, 9), Ip(9, 9, 9, 9)}}},
        {"leading_zeros_are_decimal", "010.001.002.000/24", {{Ip(10, 1, 2, 0), Ip(10, 1, 2, 255)}}},
        {"whole_space_and_single",
         "0.0.0.0/0\n1.2.3.4/32",
         {{0, 0xFFFFFFFF}, {Ip(1, 2, 3, 4), Ip(1, 2, 3, 4)}}},
        {"utf8_in_comments", "1.2.3.4 # Büro \xE2\x82\xAC\n", {{Ip(1, 2, 3, 4), Ip(1, 2, 3, 4)}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(core::ParseExclusionList(c.bytes, u"/etc/velmora/office.txt"), c.want);
        // Cut into pieces of one byte: a line or the mark may span pieces.
        EXPECT_EQ(testing_support::ParseByteByByte<core::ExclusionListParser>(c.bytes), c.want);
    }
}

TEST(ExclusionList, AMalformedLineFailsWithFileLineAndText)
{
    const std::string file = "Datei \"/etc/velmora/office.txt\", Zeile ";
    const std::string notEntry = "\" ist weder eine IPv4-Adresse noch ein CIDR-Bereich";
    const struct {
        const char* name;
        std::string bytes;
        std::string want;
    } cases[] = {
        {"host_bits_set", "# x\n10.0.0.5/8\n",
         file + "2: im Bereich \"10.0.0.5/8\" sind Bits hinter dem Präfix gesetzt (gemeint ist "
                "wohl \"10.0.0.0/8\")"},
        {"octet_too_large", "1.2.3.4\n\n1.2.3.256 # x\n", file + "3: \"1.2.3.256" + notEntry},
        {"prefix_too_long", "1.2.3.4/33", file + "1: \"1.2.3.4/33" + notEntry},
        {"prefix_missing", "1.2.3.0/", file + "1: \"1.2.3.0/" + notEntry},
        {"prefix_with_blank", "1.2.3.0/ 24", file + "1: \"1.2.3.0/ 24" + notEntry},
        {"prefix_of_three_digits", "0.0.0.0/000", file + "1: \"0.0.0.0/000" + notEntry},
        {"three_parts", "10.0.0/8", file + "1: \"10.0.0/8" + notEntry},
        {"a_range_with_a_dash", "1.2.3.4-1.2.3.9", file + "1: \"1.2.3.4-1.2.3.9" + notEntry},
        {"two_on_a_line", "1.2.3.4 5.6.7.8", file + "1: \"1.2.3.4 5.6.7.8" + notEntry},
        {"ipv6", "::1", file + "1: \"::1" + notEntry},
        {"lone_cr_is_no_break", "1.2.3.4\r5.6.7.8\n", file + "1: \"1.2.3.4\\x0D5.6.7.8" + notEntry},
        {"nul_shown_escaped", "1.2.3.4\0"s, file + "1: \"1.2.3.4\\x00" + notEntry},
        {"escape_sequence_shown_escaped", "\x1B]0;owned\x07\x1B[2J",
         file + "1: \"\\x1B]0;owned\\x07\\x1B[2J" + notEntry},
        {"second_mark_is_text",
         "\xEF\xBB\xBF\xEF\xBB\xBF"
         "1.2.3.4",
         file +
             "1: \"\xEF\xBB\xBF"
             "1.2.3.4" +
             notEntry},
        {"long_line_cut", std::string(100, '7'),
         file + "1: \"" + std::string(60, '7') + "\xE2\x80\xA6" + notEntry},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ErrorText([&] { core::ParseExclusionList(c.bytes, u"/etc/velmora/office.txt"); }),
                  c.want);
    }
}

TEST(ExclusionList, ALineOverTheBoundFailsWithFileAndLine)
{
    constexpr std::size_t kMax = core::kMaxRuleLineLength;
    static_assert(kMax == 65536, "the message below names the bound");
    const std::string atBound = "# " + std::string(kMax - 2, 'x');
    const std::string over = atBound + 'x';
    const std::string file = "Datei \"/etc/velmora/office.txt\", Zeile ";
    const std::string tooLong =
        ": die Zeile ist länger als 65536 Bytes (\"# " + std::string(58, 'x') + "\xE2\x80\xA6\")";
    const struct {
        const char* name;
        std::string bytes;
        std::string want;
    } cases[] = {
        {"at_the_bound", "1.2.3.4\n" + atBound + "\n", "no error"},
        {"at_the_bound_with_crlf", atBound + "\r\n1.2.3.4", "no error"},
        {"at_the_bound_at_the_end", "1.2.3.4\n" + atBound, "no error"},
        {"at_the_bound_cr_at_the_end", "1.2.3.4\n" + atBound + "\r", "no error"},
        {"one_over", "1.2.3.4\n" + over + "\n1.2.3.5\n", file + "2" + tooLong},
        {"one_over_at_the_end", "1.2.3.4\n\n" + over, file + "3" + tooLong},
        {"one_over_with_crlf", over + "\r\n", file + "1" + tooLong},
        {"at_the_bound_then_a_lone_cr", atBound + "\r5", file + "1" + tooLong},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ErrorText([&] { core::ParseExclusionList(c.bytes, u"/etc/velmora/office.txt"); }),
                  c.want);
        const std::string pieces = ErrorText([&] {
            core::ExclusionListParser parser(u"/etc/velmora/office.txt");
            for (std::size_t at = 0; at < c.bytes.size(); at += 1000) {
                parser.Feed(std::string_view(c.bytes).substr(at, 1000));
            }
            parser.Finish();
        });
        EXPECT_EQ(pieces, c.want);
    }
}

TEST(ExclusionList, TheLongLineMessageDoesNotDependOnThePieces)
{
    // With a bound shorter than a quote, pieces that held only part of the
    // line's start quoted less than one read of the whole (found by the fuzzer).
    const std::string bytes = "# office\n10.0.0.0/8 # x\r\n1.2.3.4\n";
    for (std::size_t piece = 1; piece <= bytes.size(); ++piece) {
        SCOPED_TRACE(piece);
        EXPECT_EQ(ErrorText([&] {
                      core::ExclusionListParser parser(u"/etc/velmora/office.txt", 8);
                      for (std::size_t at = 0; at < bytes.size(); at += piece) {
                          parser.Feed(std::string_view(bytes).substr(at, piece));
                      }
                      parser.Finish();
                  }),
                  "Datei \"/etc/velmora/office.txt\", Zeile 2: die Zeile ist länger als 8 Bytes "
                  "(\"10.0.0.0\")");
    }
}

TEST(ExclusionList, AHugeLineIsRefusedBeforeItIsHeld)
{
    // A gigabyte without a line break, handed over a piece at a time as the
    // file reader does: refused once the bound is passed, not at its end.
    core::ExclusionListParser parser(u"/tmp/huge.txt");
    const std::string piece(4096, '7');
    std::size_t fed = 0;
    const std::string error = ErrorText([&] {
        for (; fed < (std::size_t{1} << 30); fed += piece.size()) {
            parser.Feed(piece);
        }
    });
    EXPECT_EQ(error, "Datei \"/tmp/huge.txt\", Zeile 1: die Zeile ist länger als 65536 Bytes (\"" +
                         std::string(60, '7') + "\xE2\x80\xA6\")");
    EXPECT_LE(fed, core::kMaxRuleLineLength);
}

TEST(ExclusionList, ReadsTheFileByItsPath)
{
    const testing_support::TempDir dir;
    const auto path = testing_support::WriteSample(dir, "office.txt", "192.0.2.0/24\n");
    EXPECT_EQ(core::ReadExclusionList(path),
              (std::vector<AddressRange>{{Ip(192, 0, 2, 0), Ip(192, 0, 2, 255)}}));
    const auto missing = dir / "missing.txt";
    EXPECT_EQ(ErrorText([&] { core::ReadExclusionList(missing); }),
              "Datei " + missing.string() +
                  " kann nicht geöffnet werden. Datei oder Verzeichnis nicht gefunden");
    EXPECT_EQ(ErrorText([&] { core::ReadExclusionList(dir.path()); }),
              "Datei " + dir.path().string() + " kann nicht geöffnet werden. Ist ein Verzeichnis");
}

} // namespace
