// IPv6 addresses by value: one address in all its forms, the form of RFC 5952
// (its own examples among the rows), the IPv4-mapped addresses and the
// prefixes of exclusion files.
#include "core/scan/Ipv6Address.h"
#include "core/scan/Ipv6Keys.h"
#include "core/text/Utf.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

core::Ipv6Address Parsed(std::u16string_view text)
{
    const std::optional<core::Ipv6Address> address = core::ParseIpv6Address(text);
    EXPECT_TRUE(address) << core::ToUtf8(text);
    return address.value_or(core::Ipv6Address{});
}

// Each row: texts of one value, and the one form they are all written in.
struct FormCase {
    const char* name;
    std::vector<std::u16string_view> texts;
    std::u16string_view form;
};

const FormCase kForms[] = {
    // RFC 5952 section 2: one address, many texts.
    {"rfc5952_2",
     {u"2001:db8:0:0:1:0:0:1", u"2001:0db8:0:0:1:0:0:1", u"2001:db8::1:0:0:1",
      u"2001:db8::0:1:0:0:1", u"2001:0db8::1:0:0:1", u"2001:db8:0:0:1::1", u"2001:db8:0000:0:1::1",
      u"2001:DB8:0:0:1::1"},
     u"2001:db8::1:0:0:1"},
    // 2.1: leading zeros dropped.
    {"rfc5952_2_1",
     {u"2001:db8:aaaa:bbbb:cccc:dddd:eeee:0001", u"2001:db8:aaaa:bbbb:cccc:dddd:eeee:001",
      u"2001:db8:aaaa:bbbb:cccc:dddd:eeee:01", u"2001:db8:aaaa:bbbb:cccc:dddd:eeee:1"},
     u"2001:db8:aaaa:bbbb:cccc:dddd:eeee:1"},
    // 2.2 and 4.2.2: a single zero group stays.
    {"rfc5952_single_zero",
     {u"2001:db8:aaaa:bbbb:cccc:dddd::1", u"2001:db8:aaaa:bbbb:cccc:dddd:0:1"},
     u"2001:db8:aaaa:bbbb:cccc:dddd:0:1"},
    {"rfc5952_4_2_2", {u"2001:db8:0:1:1:1:1:1"}, u"2001:db8:0:1:1:1:1:1"},
    // 2.2 and 4.2.1: as short as it gets.
    {"rfc5952_shortest",
     {u"2001:db8:0:0:0::1", u"2001:db8:0:0::1", u"2001:db8:0::1", u"2001:db8::1",
      u"2001:0DB8:0000:0000:0000:0000:0000:0001"},
     u"2001:db8::1"},
    {"rfc5952_4_2_1", {u"2001:db8:0:0:0:0:2:1", u"2001:db8::0:2:1"}, u"2001:db8::2:1"},
    // 2.2 and 4.2.3: the longest run, the first of equal ones.
    {"rfc5952_later_run_longer",
     {u"2001:db8::aaaa:0:0:1", u"2001:db8:0:0:aaaa::1"},
     u"2001:db8::aaaa:0:0:1"},
    {"rfc5952_4_2_3_longest", {u"2001:0:0:1:0:0:0:1"}, u"2001:0:0:1::1"},
    {"rfc5952_4_2_3_first", {u"2001:db8:0:0:1:0:0:1"}, u"2001:db8::1:0:0:1"},
    // 4.3: lower case.
    {"rfc5952_4_3", {u"2001:DB8::ABCD", u"2001:db8::AbCd"}, u"2001:db8::abcd"},
    // 5: the IPv4-mapped address dotted, however it was written.
    {"rfc5952_5_mapped",
     {u"::ffff:192.0.2.1", u"::FFFF:c000:0201", u"0:0:0:0:0:ffff:192.0.2.1",
      u"::ffff:192.000.002.001"},
     u"::ffff:192.0.2.1"},
    {"mapped_zero", {u"::ffff:0:0"}, u"::ffff:0.0.0.0"},
    // Only ::ffff:0:0/96 is dotted: NAT64, the old compatible form and
    // addresses next to the mapped block are plain hex.
    {"nat64_hex", {u"64:ff9b::198.51.100.1", u"64:ff9b::c633:6401"}, u"64:ff9b::c633:6401"},
    {"compatible_hex", {u"::1.2.3.4", u"::102:304"}, u"::102:304"},
    {"not_mapped_prefix", {u"1::ffff:1.2.3.4"}, u"1::ffff:102:304"},
    {"not_mapped_fffe", {u"::fffe:1.2.3.4"}, u"::fffe:102:304"},
    {"unspecified", {u"::", u"0:0:0:0:0:0:0:0", u"0::0"}, u"::"},
    {"loopback", {u"::1", u"0:0:0:0:0:0:0:1"}, u"::1"},
    {"run_at_end", {u"1:0:0:0:0:0:0:0", u"1::"}, u"1::"},
    {"run_at_front_tie", {u"0:0:1:0:0:1:0:0"}, u"::1:0:0:1:0:0"},
    {"no_zero",
     {u"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"},
     u"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"},
};

class Ipv6Forms : public testing::TestWithParam<FormCase> {};

TEST_P(Ipv6Forms, AllTextsAreOneValueWrittenInOneForm)
{
    const FormCase& c = GetParam();
    const core::Ipv6Address value = Parsed(c.form);
    for (const std::u16string_view text : c.texts) {
        SCOPED_TRACE(core::ToUtf8(text));
        EXPECT_EQ(Parsed(text), value);
        EXPECT_EQ(core::FormatIpv6Address(Parsed(text)), c.form);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Ipv6Forms, testing::ValuesIn(kForms),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(Ipv6Address, GroupsAndValueAgree)
{
    const core::Ipv6Address address = Parsed(u"2001:db8:1:2:3:4:5:ff06");
    EXPECT_EQ(address.high, 0x2001'0db8'0001'0002u);
    EXPECT_EQ(address.low, 0x0003'0004'0005'ff06u);
    EXPECT_EQ(address.Group(0), 0x2001);
    EXPECT_EQ(address.Group(7), 0xff06);
    EXPECT_LT(Parsed(u"::1"), Parsed(u"::2"));
    EXPECT_LT(Parsed(u"::ffff"), Parsed(u"1::"));
}

TEST(Ipv6Address, ParseTakesOnlyAWholeAddress)
{
    for (const std::u16string_view text : {u"",
                                           u":",
                                           u":::",
                                           u"1",
                                           u"1:2:3:4:5:6:7",
                                           u"1:2:3:4:5:6:7:8:9",
                                           u"1::2::3",
                                           u"12345::",
                                           u"[::1]",
                                           u"::1%eth0",
                                           u" ::1",
                                           u"::1 ",
                                           u"::1/128",
                                           u"::g",
                                           u"1:2:3:4:5:6:7::8",
                                           u"::ffff:1.2.3",
                                           u"::ffff:1.2.3.256",
                                           u"::ffff:1.2.3.4.5",
                                           u"1.2.3.4",
                                           u"::1.2.3.4:1",
                                           u"1:2:3:4:5:6:7:1.2.3.4",
                                           u"::ffff:1..2.3",
                                           u"::ffff:0001.2.3.4"})
        EXPECT_FALSE(core::ParseIpv6Address(text)) << core::ToUtf8(text);
    // Bytes read the same as text.
    EXPECT_EQ(core::ParseIpv6Address(std::string_view("2001:DB8::1")), Parsed(u"2001:db8::1"));
    EXPECT_FALSE(core::ParseIpv6Address(std::string_view("2001:db8::1\xC3\xA9")));
}

TEST(Ipv6Address, MappedAddressesGiveTheirIpv4Value)
{
    EXPECT_EQ(core::MappedIpv4(Parsed(u"::ffff:203.0.113.5")), 0xCB007105u);
    EXPECT_EQ(core::MappedIpv4(Parsed(u"::ffff:0.0.0.0")), 0u);
    EXPECT_EQ(core::MappedIpv4(Parsed(u"::ffff:255.255.255.255")), 0xFFFFFFFFu);
    EXPECT_EQ(core::Ipv4MappedAddress(0xCB007105u), Parsed(u"::ffff:203.0.113.5"));
    for (const std::u16string_view text :
         {u"::203.0.113.5", u"64:ff9b::203.0.113.5", u"::fffe:cb00:7105", u"1::ffff:cb00:7105",
          u"::1:ffff:cb00:7105", u"::"})
        EXPECT_EQ(core::MappedIpv4(Parsed(text)), std::nullopt) << core::ToUtf8(text);
}

struct PrefixCase {
    const char* name;
    std::u16string_view text;
    core::Ipv6PrefixParse::Status status;
    std::u16string_view network; // the prefix, or the one meant
    unsigned length;
};

using Status = core::Ipv6PrefixParse::Status;
const PrefixCase kPrefixes[] = {
    {"documentation", u"2001:db8::/32", Status::Prefix, u"2001:db8::", 32},
    {"everything", u"::/0", Status::Prefix, u"::", 0},
    {"one_address", u"2001:db8::1/128", Status::Prefix, u"2001:db8::1", 128},
    {"bare_address", u"2001:db8::1", Status::Prefix, u"2001:db8::1", 128},
    {"across_the_halves", u"2001:db8:0:0:8000::/65", Status::Prefix, u"2001:db8:0:0:8000::", 65},
    {"upper_case", u"2001:DB8::/32", Status::Prefix, u"2001:db8::", 32},
    {"mapped_block", u"::ffff:0:0/96", Status::Prefix, u"::ffff:0.0.0.0", 96},
    {"leading_zero_length", u"2001:db8::/032", Status::Prefix, u"2001:db8::", 32},
    {"host_bits", u"2001:db8::1/32", Status::HostBitsSet, u"2001:db8::", 32},
    {"host_bits_in_low_half", u"2001:db8::1/127", Status::HostBitsSet, u"2001:db8::", 127},
    {"host_bits_at_zero", u"::1/0", Status::HostBitsSet, u"::", 0},
    {"host_bits_in_high_half", u"2001:db8:ffff::/33", Status::HostBitsSet, u"2001:db8:8000::", 33},
    {"length_129", u"::/129", Status::NotAPrefix, u"::", 128},
    {"length_empty", u"::/", Status::NotAPrefix, u"::", 128},
    {"length_four_digits", u"::/0128", Status::NotAPrefix, u"::", 128},
    {"length_sign", u"::/+1", Status::NotAPrefix, u"::", 128},
    {"two_slashes", u"::/1/2", Status::NotAPrefix, u"::", 128},
    {"no_address", u"/32", Status::NotAPrefix, u"::", 128},
    {"ipv4", u"10.0.0.0/8", Status::NotAPrefix, u"::", 128},
    {"blank", u"2001:db8:: /32", Status::NotAPrefix, u"::", 128},
};

class Ipv6Prefixes : public testing::TestWithParam<PrefixCase> {};

TEST_P(Ipv6Prefixes, AreReadWithTheirHostBitsChecked)
{
    const PrefixCase& c = GetParam();
    const core::Ipv6PrefixParse parsed = core::ParseIpv6Prefix(c.text);
    EXPECT_EQ(parsed.status, c.status);
    if (c.status != Status::NotAPrefix) {
        EXPECT_EQ(core::FormatIpv6Address(parsed.prefix.network), c.network);
        EXPECT_EQ(parsed.prefix.length, c.length);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Ipv6Prefixes, testing::ValuesIn(kPrefixes),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace

TEST(Ipv6Keys, OneValueHasOneKeyOnEveryThreadAndWritesItsForm)
{
    // Keys made on many threads at once for overlapping values: each value
    // gets one key, and the key writes the value's one form.
    constexpr int kThreads = 8;
    constexpr std::uint64_t kValues = 5000;
    std::vector<std::vector<core::AddressKey>> keys(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&keys, t] {
            for (std::uint64_t v = 0; v < kValues; ++v) {
                keys[t].push_back(core::Ipv6Key({0x20010DB8'00000000u, (v * 7 + t) % kValues}));
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::map<std::uint64_t, core::AddressKey> byValue;
    for (int t = 0; t < kThreads; ++t) {
        for (std::uint64_t v = 0; v < kValues; ++v) {
            const std::uint64_t value = (v * 7 + t) % kValues;
            const core::AddressKey key = keys[t][v];
            ASSERT_TRUE(core::IsIpv6Key(key));
            const auto [at, added] = byValue.emplace(value, key);
            ASSERT_EQ(at->second, key) << value;
        }
    }
    EXPECT_EQ(byValue.size(), kValues);

    const core::AddressKey key = core::Ipv6Key(Parsed(u"2001:DB8:0:0:0:0:0:1"));
    EXPECT_EQ(key, core::Ipv6Key(Parsed(u"2001:db8::1")));
    EXPECT_EQ(core::UnpackAddress(key), u"2001:db8::1");
    EXPECT_EQ(core::AddressLength(key), 11u);
    const core::AddressKey longest =
        core::Ipv6Key(Parsed(u"1234:5678:9abc:def0:1234:5678:9abc:def0"));
    EXPECT_EQ(core::AddressLength(longest), core::kLongestAddressText);
    EXPECT_EQ(core::UnpackAddress(core::Ipv6Key(Parsed(u"::ffff:203.0.113.5"))),
              u"::ffff:203.0.113.5");
    EXPECT_FALSE(core::IsIpv6Key(core::PackAddress(u"255.255.255.255")));
}
