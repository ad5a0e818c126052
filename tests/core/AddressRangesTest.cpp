/*
 * Checks the range tables for IPv4 and IPv6, the built-in special-purpose ranges and the parser of
 * exclusion lists. Ranges are inclusive pairs of first and last address, built by small helpers
 * from octets or IPv6 text, and a table merges them before it answers whether an address is
 * contained. Small tables are compared with results written out by hand around the borders of
 * their ranges, large random ones with a linear search. The parser gets a text whole and also in
 * pieces, closed by Finish, and must give the same entries, or the same German message with file
 * and line, for both.
 */
#include "core/rules/AddressRanges.h"
#include "core/rules/ExclusionList.h"

#include "BytePieces.h"
#include "TempFiles.h"
#include "core/text/Utf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using core::AddressRange;
using core::Ipv6Address;
using core::Ipv6Range;
using testing_support::ErrorText;
using namespace std::string_literals;

// Puts the first octet into the highest byte, so numeric order is address order: Ip(1, 2, 3, 4) is
// 0x01020304. The parts are not checked, and one above 255 would spill into its neighbour.
constexpr std::uint32_t Ip(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d)
{
    return (a << 24) | (b << 16) | (c << 8) | d;
}

// A text that does not parse fails the test but still returns the zero address, so the remaining
// cases run on instead of reading an empty optional.
Ipv6Address V6(std::string_view text)
{
    const std::optional<Ipv6Address> address = core::ParseIpv6Address(text);
    EXPECT_TRUE(address) << text;
    return address.value_or(Ipv6Address{});
}

// Turns a network and its prefix length into first and last address, so 2001:db8:: with 32 ends at
// 2001:db8:ffff:ffff:ffff:ffff:ffff:ffff.
Ipv6Range Prefix6(std::string_view network, unsigned length)
{
    return core::PrefixRange({V6(network), length});
}

// For ranges that are no single prefix. Both ends belong to the range.
Ipv6Range Range6(std::string_view first, std::string_view last)
{
    return {V6(first), V6(last)};
}

// The refused texts each break one rule. 1.2.3.0255 has the value 255 in its last part but is
// written with four digits, and a blank, sign, port or prefix around a valid address is not
// skipped over.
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
        // Widens each character to 16 bits, which is right for these ASCII texts, and expects the
        // same answer from the parser for wide text.
        EXPECT_EQ(core::ParseDottedAddress(std::u16string(text.begin(), text.end())), c.want);
    }
}

// Adjacent ranges join because no address lies between them: 1 to 2 and 3 to 4 become 1 to 4,
// while 4 to 5 behind 1 to 2 leaves 3 out and stays apart. Ranges that end at 0xFFFFFFFF matter
// since adding one to that end wraps to 0.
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
        // Compares the stored ranges themselves, which have to come out sorted by their first
        // address whatever the order of the input.
        EXPECT_EQ(core::AddressRangeTable(c.ranges).Ranges(), c.want);
    }
}

// Asks for the addresses at both ends of a range and those directly outside, where an inclusive
// end taken for an exclusive one would show. A range of one address and the highest address are
// included.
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
    // A table without ranges contains nothing, not even address 0, which a zero-filled entry would
    // match.
    EXPECT_FALSE(core::AddressRangeTable().Contains(0));
}

TEST(AddressRangeTable, ALargeTableAgreesWithALookAtEveryRange)
{
    // Large enough for the per-block index and the counting sort; ranges of
    // every size, so that some span many blocks and many share one.
    std::mt19937 random(11);
    // The seed is fixed, so each run tests the same ranges and a failure can be repeated.
    std::vector<AddressRange> ranges;
    for (int i = 0; i < 4500; ++i) {
        // The remainder lies between 0 and 24, which gives prefix lengths from 8, with 16777216
        // addresses, to 32, with a single one.
        ranges.push_back(core::CidrRange(static_cast<std::uint32_t>(random()),
                                         static_cast<unsigned>(8 + random() % 25)));
    }
    // Two ranges at the ends of the address space, which random prefixes might not reach.
    ranges.push_back({0xFFFFFFF0, 0xFFFFFFFF});
    ranges.push_back({0, 3});
    const core::AddressRangeTable table(ranges);
    // Looks at the unmerged input one range at a time. It is slow but shares neither the sorting
    // nor the index with the table it is compared with.
    const auto slow = [&](std::uint32_t address) {
        return std::any_of(ranges.begin(), ranges.end(), [&](const AddressRange& r) {
            return r.first <= address && address <= r.last;
        });
    };
    // 4 lies directly behind the range from 0 to 3, and 0xFFFFFFEF directly before the one at the
    // top.
    std::vector<std::uint32_t> probes = {0, 4, 0xFFFFFFEF, 0xFFFFFFFF};
    for (const AddressRange& r : ranges) {
        // Probes both ends of each range and the addresses beside them. For the range that starts
        // at 0, first - 1 wraps to 0xFFFFFFFF, and last + 1 at the top wraps to 0; these are valid
        // addresses too, and the slow search judges them the same way.
        probes.insert(probes.end(), {r.first - 1, r.first, r.last, r.last + 1});
    }
    for (int i = 0; i < 20000; ++i) {
        probes.push_back(static_cast<std::uint32_t>(random()));
    }
    for (const std::uint32_t address : probes) {
        // Stops at the first difference, since one fault in the index could otherwise print
        // thousands of failures.
        ASSERT_EQ(table.Contains(address), slow(address)) << address;
    }
}

TEST(SpecialPurposeRanges, CoverTheNonGlobalBlocksAndNothingNextToThem)
{
    // The list is loaded into a table as it would be for a lookup, and the cases below ask the
    // table instead of comparing the list.
    const auto special = core::SpecialPurposeRanges();
    const core::AddressRangeTable table({special.begin(), special.end()});
    // Each registry entry by its first and last address and its neighbours.
    const struct {
        // Dotted text, turned into a number only in the loop below.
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
        // The result of the parser is used without a check, so each address in the table above has
        // to be a valid one.
        EXPECT_EQ(table.Contains(*core::ParseDottedAddress(std::string_view(c.address))), c.want);
    }
}

TEST(Ipv6RangeTable, MergesAndContainsExactlyTheAddressesOfItsRanges)
{
    // An IPv6 address is held as two halves of 64 bits. Merging therefore has to carry:
    // 1:0:0:0:ffff:ffff:ffff:ffff plus one is 1:0:0:1::, which makes the two ranges of the carry
    // case adjacent.
    const struct {
        const char* name;
        std::vector<Ipv6Range> ranges;
        std::vector<Ipv6Range> want;
    } merges[] = {
        {"none", {}, {}},
        {"sorted_by_value",
         {Prefix6("fe80::", 10), Prefix6("2001:db8::", 32)},
         {Prefix6("2001:db8::", 32), Prefix6("fe80::", 10)}},
        {"nested",
         {Prefix6("2001:db8::", 32), Prefix6("2001:db8:5::", 48)},
         {Prefix6("2001:db8::", 32)}},
        // Adjacent across the carry from the low half into the high one.
        {"adjacent_across_the_halves",
         {Range6("1::", "1:0:0:0:ffff:ffff:ffff:ffff"), Range6("1:0:0:1::", "1:0:0:1::5")},
         {Range6("1::", "1:0:0:1::5")}},
        {"gap_of_one_stays",
         {Range6("1::", "1::4"), Range6("1::6", "1::7")},
         {Range6("1::", "1::4"), Range6("1::6", "1::7")}},
        {"up_to_the_top",
         {Prefix6("ff00::", 8), Range6("ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff",
                                       "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff")},
         {Prefix6("ff00::", 8)}},
    };
    for (const auto& c : merges) {
        SCOPED_TRACE(c.name);
        // Two addresses with a free one between them stay apart: 1::4 and 1::6 leave out 1::5.
        EXPECT_EQ(core::Ipv6RangeTable(c.ranges).Ranges(), c.want);
    }

    // The /64 lies inside the /32 and must not cut it short once merged. The /65 covers only the
    // upper part of the low half, so 7fff and 8000 in the fifth group have the same high half and
    // only the low one tells them apart.
    const core::Ipv6RangeTable table({Prefix6("2001:db8::", 32), Prefix6("::", 128),
                                      Prefix6("2001:db8:ffff:ffff::", 64),
                                      Range6("ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff",
                                             "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"),
                                      Prefix6("abcd:0:0:0:8000::", 65)});
    const struct {
        const char* address;
        bool want;
    } cases[] = {
        {"::", true},
        {"::1", false},
        {"2001:db7:ffff:ffff:ffff:ffff:ffff:ffff", false},
        {"2001:db8::", true},
        {"2001:db8:ffff:ffff:ffff:ffff:ffff:ffff", true},
        {"2001:db9::", false},
        {"abcd::7fff:ffff:ffff:ffff", false},
        {"abcd::8000:0:0:0", true},
        {"abcd::ffff:ffff:ffff:ffff", true},
        {"abcd:0:0:1::", false},
        {"ffff:ffff:ffff:ffff:ffff:ffff:ffff:fffe", false},
        {"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(table.Contains(V6(c.address)), c.want);
    }
    // Even the zero address is not contained in an empty table.
    EXPECT_FALSE(core::Ipv6RangeTable().Contains(V6("::")));
}

TEST(Ipv6RangeTable, ALargeTableAgreesWithALookAtEveryRange)
{
    // Large enough for the per-block index: prefixes of every length, most in
    // a few busy /16 blocks and some spanning several blocks, so that both
    // halves of the values decide.
    std::mt19937_64 random(5);
    // Five values for the first 16 bits, in which most of the addresses are gathered.
    constexpr std::uint64_t kBusy[] = {0x2001, 0x2a00, 0x2a01, 0x2a02, 0xfc00};
    const auto address = [&] {
        // In seven of eight draws one of the busy blocks is taken; otherwise the shift by 48
        // leaves 16 random bits. Probes drawn by the same function therefore often fall near the
        // ranges.
        const std::uint64_t block = random() % 8 < 7 ? kBusy[random() % 5] : random() >> 48;
        // The block fills the top 16 bits of the high half and the mask leaves the 48 below it
        // random. The low half is random throughout.
        return Ipv6Address{block << 48 | (random() & 0xFFFF'FFFF'FFFF), random()};
    };
    std::vector<Ipv6Range> ranges;
    for (int i = 0; i < 3000; ++i) {
        // Every fiftieth prefix has a length of 6 to 19, the others one of 20 to 128. A length of
        // 6 leaves ten of the first 16 bits open and so covers 1024 blocks.
        const unsigned length = i % 50 == 0 ? static_cast<unsigned>(6 + random() % 14)
                                            : static_cast<unsigned>(20 + random() % 109);
        ranges.push_back(core::PrefixRange({address(), length}));
    }
    ranges.push_back(Range6("ffff:ffff:ffff:ffff:ffff:ffff:ffff:fff0",
                            "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"));
    ranges.push_back(Range6("::", "::3"));
    const core::Ipv6RangeTable table(ranges);
    // The comparison by eye of every range, as for IPv4. It relies on the order of the addresses,
    // which compares the high half before the low one.
    const auto slow = [&](const Ipv6Address& a) {
        return std::any_of(ranges.begin(), ranges.end(),
                           [&](const Ipv6Range& r) { return r.first <= a && a <= r.last; });
    };
    // Moves an address by one, up or down, across both halves. The cast turns -1 into the largest
    // 64-bit value, and adding that is the same as subtracting one.
    const auto step = [](const Ipv6Address& a, int by) {
        const std::uint64_t low = a.low + static_cast<std::uint64_t>(by);
        // A sum below the old value has overflowed, and a difference above it has borrowed. From
        // 1:: down by one, the low half goes from 0 to all ones, so the high half has to go down
        // as well.
        const bool carry = by > 0 ? low < a.low : low > a.low;
        return Ipv6Address{carry ? a.high + static_cast<std::uint64_t>(by) : a.high, low};
    };
    std::vector<Ipv6Address> probes = {V6("::"), V6("::4"),
                                       V6("ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffef")};
    for (const Ipv6Range& r : ranges) {
        // Stepping down from :: gives the highest address and stepping up from the highest gives
        // ::, so the probes stay within valid addresses.
        probes.insert(probes.end(), {step(r.first, -1), r.first, r.last, step(r.last, 1)});
    }
    for (int i = 0; i < 20000; ++i) {
        probes.push_back(address());
    }
    for (const Ipv6Address& a : probes) {
        // The address is printed as text, since its two halves as numbers would be hard to find
        // again among the ranges.
        ASSERT_EQ(table.Contains(a), slow(a)) << core::ToUtf8(core::FormatIpv6Address(a));
    }
    // Counts the ranges left after merging. If the random prefixes had collapsed into a few, the
    // comparison above would have tested only a small table.
    EXPECT_GT(table.Ranges().size(), 256u); // indexed
}

TEST(MappedPart, IsTheIpv4RangeOfWhatARangeHoldsOfTheMappedBlock)
{
    const struct {
        const char* name;
        Ipv6Range range;
        std::optional<AddressRange> want;
    } cases[] = {
        {"inside", Prefix6("::ffff:10.0.0.0", 104),
         AddressRange{Ip(10, 0, 0, 0), Ip(10, 255, 255, 255)}},
        {"one_address", Prefix6("::ffff:203.0.113.5", 128),
         AddressRange{Ip(203, 0, 113, 5), Ip(203, 0, 113, 5)}},
        {"the_block", Prefix6("::ffff:0:0", 96), AddressRange{0, 0xFFFFFFFF}},
        {"around_it", Prefix6("::", 64), AddressRange{0, 0xFFFFFFFF}},
        {"reaching_in_from_below", Range6("::fffe:ffff:ffff", "::ffff:0.0.0.9"),
         AddressRange{0, Ip(0, 0, 0, 9)}},
        {"reaching_out_above", Range6("::ffff:255.255.255.0", "::1:0:0:0"),
         AddressRange{Ip(255, 255, 255, 0), 0xFFFFFFFF}},
        {"just_below", Prefix6("::fffe:0:0", 96), std::nullopt},
        {"just_above", Prefix6("::1:0:0:0", 96), std::nullopt},
        {"ipv4_compatible_is_not_mapped", Prefix6("::10.0.0.0", 104), std::nullopt},
        {"nat64_is_not_mapped", Prefix6("64:ff9b::", 96), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(core::MappedPart(c.range), c.want);
    }
}

// A smaller block inside a larger one can have the opposite status, as 2001:4:112::/48 does inside
// 2001::/23. The cases therefore ask on both sides of such holes.
TEST(SpecialPurposeIpv6Ranges, FollowTheMostSpecificRegistryEntry)
{
    const auto special = core::SpecialPurposeIpv6Ranges();
    const core::Ipv6RangeTable table({special.begin(), special.end()});
    // Building a table sorts and merges. An unchanged result shows that the list itself is already
    // sorted, without overlaps and without neighbours that could be joined.
    EXPECT_EQ(table.Ranges(), std::vector<Ipv6Range>(special.begin(), special.end()));
    const struct {
        const char* address;
        bool want;
    } cases[] = {
        {"::", true},
        {"::1", true},
        {"::2", false},
        // Mapped addresses as their IPv4 addresses.
        {"::ffff:127.0.0.1", true},
        {"::ffff:10.1.2.3", true},
        {"::ffff:192.0.0.9", false},
        {"::ffff:8.8.8.8", false},
        {"::ffff:255.255.255.255", true},
        {"::fffe:ffff:ffff", false},
        {"64:ff9b::8.8.8.8", false},
        {"64:ff9b:1::1", true},
        {"64:ff9b:1:ffff:ffff:ffff:ffff:ffff", true},
        {"64:ff9b:2::", false},
        {"100::", true},
        {"100:0:0:1:ffff:ffff:ffff:ffff", true},
        {"100:0:0:2::", false},
        // 2001::/23 and the globally reachable blocks inside it.
        {"2001::", false}, // Teredo
        {"2001:0:ffff:ffff:ffff:ffff:ffff:ffff", false},
        {"2001:1::", true},
        {"2001:1::1", false},
        {"2001:1::2", false},
        {"2001:1::3", false},
        {"2001:1::4", true},
        {"2001:2::1", true},
        {"2001:2:0:ffff:ffff:ffff:ffff:ffff", true},
        {"2001:2:1::", true},
        {"2001:3::", false},
        {"2001:3:ffff:ffff:ffff:ffff:ffff:ffff", false},
        {"2001:4::1", true},
        {"2001:4:112::", false},
        {"2001:4:112:ffff:ffff:ffff:ffff:ffff", false},
        {"2001:4:113::", true},
        {"2001:10::1", true},
        {"2001:1f:ffff:ffff:ffff:ffff:ffff:ffff", true},
        {"2001:20::", false},
        {"2001:2f:ffff:ffff:ffff:ffff:ffff:ffff", false},
        {"2001:30::", false},
        {"2001:3f:ffff:ffff:ffff:ffff:ffff:ffff", false},
        {"2001:40::", true},
        {"2001:1ff:ffff:ffff:ffff:ffff:ffff:ffff", true},
        {"2001:200::", false},
        {"2001:db7:ffff:ffff:ffff:ffff:ffff:ffff", false},
        {"2001:db8::", true},
        {"2001:db8:ffff:ffff:ffff:ffff:ffff:ffff", true},
        {"2001:db9::", false},
        {"2002:c000:201::1", false}, // 6to4
        {"2620:4f:8000::1", false},
        {"3ffe:ffff:ffff:ffff:ffff:ffff:ffff:ffff", false},
        {"3fff::", true},
        {"3fff:fff:ffff:ffff:ffff:ffff:ffff:ffff", true},
        {"3fff:1000::", false},
        {"5eff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", false},
        {"5f00::1", true},
        {"5f00:ffff:ffff:ffff:ffff:ffff:ffff:ffff", true},
        {"5f01::", false},
        {"fbff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", false},
        {"fc00::", true},
        {"fdff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", true},
        {"fe00::", false},
        {"fe80::1", true},
        {"febf:ffff:ffff:ffff:ffff:ffff:ffff:ffff", true},
        {"fec0::", false},
        {"feff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", false},
        {"ff02::1", true},
        {"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", true},
        {"2a00:1450:4001:82b::200e", false},
        {"2606:4700:4700::1111", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(table.Contains(V6(c.address)), c.want);
    }
}

// Blanks around an entry, a comment behind it and lines without an entry are passed over. CR LF
// and LF both end a line, and the last line needs no break.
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
        const core::ExclusionEntries want{c.want, {}};
        EXPECT_EQ(core::ParseExclusionList(c.bytes, u"/etc/velmora/office.txt"), want);
        // Cut into pieces of one byte: a line or the mark may span pieces.
        EXPECT_EQ(testing_support::ParseByteByByte<core::ExclusionListParser>(c.bytes), want);
    }
}

// IPv4 and IPv6 entries go into separate lists, each in the order of the file. An address without
// a prefix becomes a range whose first and last address are equal.
TEST(ExclusionList, ReadsIpv6PrefixesAndAddressesBesideIpv4Ones)
{
    const struct {
        const char* name;
        std::string bytes;
        core::ExclusionEntries want;
    } cases[] = {
        {"prefix", "2001:db8::/32\n", {{}, {Prefix6("2001:db8::", 32)}}},
        {"bare_address_is_its_128",
         "2001:DB8:0:0:0:0:0:1\n",
         {{}, {Range6("2001:db8::1", "2001:db8::1")}}},
        {"whole_space_and_one_bit",
         "::/0\r\n8000::/1",
         {{}, {Range6("::", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"), Prefix6("8000::", 1)}}},
        {"across_the_middle", "::/64\n", {{}, {Range6("::", "::ffff:ffff:ffff:ffff")}}},
        {"dotted_tail", "::ffff:192.0.2.0/120", {{}, {Prefix6("::ffff:c000:200", 120)}}},
        {"mixed_with_ipv4_in_file_order",
         "\xEF\xBB\xBF# office\n203.0.113.0/24\n  2001:db8:1::/48\t# office v6\n198.51.100.17\n"
         "fe80::1#router\n",
         {{{Ip(203, 0, 113, 0), Ip(203, 0, 113, 255)},
           {Ip(198, 51, 100, 17), Ip(198, 51, 100, 17)}},
          {Prefix6("2001:db8:1::", 48), Range6("fe80::1", "fe80::1")}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(core::ParseExclusionList(c.bytes, u"/etc/velmora/office.txt"), c.want);
        // The single bytes also cut through the UTF-8 mark at the start of the mixed case, which
        // must still be recognised and dropped.
        EXPECT_EQ(testing_support::ParseByteByByte<core::ExclusionListParser>(c.bytes), c.want);
    }
}

TEST(ExclusionList, AMalformedLineFailsWithFileLineAndText)
{
    const std::string file = "Datei \"/etc/velmora/office.txt\", Zeile ";
    // Begins with the quotation mark that closes the quoted entry; each expected text supplies the
    // opening one together with the entry.
    const std::string notEntry = "\" ist weder eine IPv4-Adresse noch ein CIDR-Bereich";
    // The cases cover how a line is quoted as well as why it is refused. Control bytes appear as
    // \x1B or \x00, so a hostile file cannot steer the terminal, and a quote is cut after 60
    // characters with an ellipsis. Only a mark at the very start is dropped; a second one belongs
    // to the text.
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
        // IPv6 lines fail as IPv4 ones do, in the same words.
        {"ipv6_host_bits_set", "2001:db8::/32\n2001:db8:1::/32",
         file + "2: im Bereich \"2001:db8:1::/32\" sind Bits hinter dem Präfix gesetzt "
                "(gemeint ist wohl \"2001:db8::/32\")"},
        {"ipv6_host_bits_set_in_a_mapped_range", "::FFFF:10.0.0.5/104",
         file + "1: im Bereich \"::FFFF:10.0.0.5/104\" sind Bits hinter dem Präfix gesetzt "
                "(gemeint ist wohl \"::ffff:10.0.0.0/104\")"},
        {"ipv6_prefix_too_long", "2001:db8::/129", file + "1: \"2001:db8::/129" + notEntry},
        {"ipv6_prefix_missing", "2001:db8::/", file + "1: \"2001:db8::/" + notEntry},
        {"ipv6_two_gaps", "2001::db8::1", file + "1: \"2001::db8::1" + notEntry},
        {"ipv6_nine_groups", "1:2:3:4:5:6:7:8:9", file + "1: \"1:2:3:4:5:6:7:8:9" + notEntry},
        {"ipv6_in_brackets", "[2001:db8::1]", file + "1: \"[2001:db8::1]" + notEntry},
        {"ipv6_with_a_zone", "fe80::1%eth0", file + "1: \"fe80::1%eth0" + notEntry},
        {"ipv6_with_a_port", "[2001:db8::1]:443", file + "1: \"[2001:db8::1]:443" + notEntry},
        {"ipv6_after_ipv4_lines", "10.0.0.0/8\n2001:db8::1\n:::\n", file + "3: \":::" + notEntry},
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
    // Two characters of comment start and 65534 more make exactly 65536 bytes, the longest line
    // that is still accepted.
    const std::string atBound = "# " + std::string(kMax - 2, 'x');
    const std::string over = atBound + 'x';
    const std::string file = "Datei \"/etc/velmora/office.txt\", Zeile ";
    // The quote holds 60 characters, here the two of the comment start and 58 of the rest,
    // followed by the ellipsis. The bound applies to comments too, although they hold no entry.
    const std::string tooLong =
        ": die Zeile ist länger als 65536 Bytes (\"# " + std::string(58, 'x') + "\xE2\x80\xA6\")";
    // The break does not count towards the length, and neither does a CR at the end of the text. A
    // CR followed by other text is no break, so it and the 5 behind it bring the line to 65538
    // bytes. The text no error is what ErrorText returns when nothing was thrown.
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
            // Pieces of 1000 bytes do not divide 65536 evenly, so the bound is passed in the
            // middle of a piece. substr shortens the last piece by itself.
            for (std::size_t at = 0; at < c.bytes.size(); at += 1000) {
                parser.Feed(std::string_view(c.bytes).substr(at, 1000));
            }
            // A last line without a break is complete only when the parser is told that no more
            // bytes follow, so some of the errors can arise here and not in Feed.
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
    // Goes from single bytes up to the whole text, so the long line is divided at each possible
    // place.
    for (std::size_t piece = 1; piece <= bytes.size(); ++piece) {
        SCOPED_TRACE(piece);
        EXPECT_EQ(ErrorText([&] {
                      // The second argument sets the bound to 8. The first line has exactly 8
                      // bytes and is accepted; the second is longer, and its quote ends with the
                      // eighth byte.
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
    // Declared outside the lambda so that the count is still there after the exception has left
    // it.
    std::size_t fed = 0;
    const std::string error = ErrorText([&] {
        // The gigabyte is only an upper limit that ends the loop if the parser never refuses.
        for (; fed < (std::size_t{1} << 30); fed += piece.size()) {
            parser.Feed(piece);
        }
    });
    EXPECT_EQ(error, "Datei \"/tmp/huge.txt\", Zeile 1: die Zeile ist länger als 65536 Bytes (\"" +
                         std::string(60, '7') + "\xE2\x80\xA6\")");
    // The count grows only after Feed has returned. Sixteen pieces of 4096 make 65536 bytes and
    // are accepted; the seventeenth throws and is not counted, so the count ends at the bound.
    EXPECT_LE(fed, core::kMaxRuleLineLength);
}

// Reads a real file through its path, then tries a missing one and a directory. Both failures use
// the same words for a file that cannot be opened, followed by the reason.
TEST(ExclusionList, ReadsTheFileByItsPath)
{
    const testing_support::TempDir dir;
    const auto path = testing_support::WriteSample(dir, "office.txt", "192.0.2.0/24\n");
    EXPECT_EQ(core::ReadExclusionList(path).ipv4,
              (std::vector<AddressRange>{{Ip(192, 0, 2, 0), Ip(192, 0, 2, 255)}}));
    const auto missing = dir / "missing.txt";
    EXPECT_EQ(ErrorText([&] { core::ReadExclusionList(missing); }),
              "Datei " + missing.string() +
                  " kann nicht geöffnet werden. Datei oder Verzeichnis nicht gefunden");
    // On Linux a directory can be opened for reading and fails only when it is read, yet the
    // message has to be the same as for a failed open.
    EXPECT_EQ(ErrorText([&] { core::ReadExclusionList(dir.path()); }),
              "Datei " + dir.path().string() + " kann nicht geöffnet werden. Ist ein Verzeichnis");
}

} // namespace
