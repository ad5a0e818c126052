// The forms and traps of the IPv6 rule (core/scan/Ipv6Pattern.h), one table
// for the reference and every scanner: each row a whole text, what is found
// in it and why.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace ipv6_cases {

using Results = std::vector<std::u16string>;

struct Ipv6Case {
    const char* name;
    std::u16string text;
    Results want;
    const char* why;
};

inline std::ostream& operator<<(std::ostream& out, const Ipv6Case& c)
{
    return out << c.name;
}

inline const Ipv6Case kCases[] = {
    // --- The forms of RFC 4291 section 2.2 ---------------------------------------------
    {"eight_groups",
     u"2001:0db8:0000:0000:0000:ff00:0042:8329",
     {u"2001:0db8:0000:0000:0000:ff00:0042:8329"},
     "the full form"},
    {"short_groups",
     u"2001:db8:0:0:1:0:0:1",
     {u"2001:db8:0:0:1:0:0:1"},
     "one to four digits a group"},
    {"compressed_middle", u"2001:db8::1", {u"2001:db8::1"}, "`::` for zero groups"},
    {"compressed_front", u"::1", {u"::1"}, "`::` at the start"},
    {"compressed_end", u"fe80::", {u"fe80::"}, "`::` at the end"},
    {"compressed_one_group",
     u"1:2:3:4:5:6::8",
     {u"1:2:3:4:5:6::8"},
     "`::` may stand for one group"},
    {"seven_before_gap", u"1:2:3:4:5:6:7::", {u"1:2:3:4:5:6:7::"}, "seven groups and `::`"},
    {"seven_after_gap", u"::2:3:4:5:6:7:8", {u"::2:3:4:5:6:7:8"}, "`::` and seven groups"},
    {"upper_case", u"2001:DB8::ABCD", {u"2001:DB8::ABCD"}, "hex digits in either case"},
    {"mixed_case", u"2001:Db8::aBcD", {u"2001:Db8::aBcD"}, "hex digits in either case"},
    {"mapped", u"::ffff:203.0.113.5", {u"::ffff:203.0.113.5"}, "the dotted tail"},
    {"nat64",
     u"64:ff9b::198.51.100.1",
     {u"64:ff9b::198.51.100.1"},
     "the dotted tail after any groups"},
    {"dotted_after_six",
     u"1:2:3:4:5:6:1.2.3.4",
     {u"1:2:3:4:5:6:1.2.3.4"},
     "six groups and the tail"},
    {"compatible", u"::1.2.3.4", {u"::1.2.3.4"}, "`::` and the tail alone"},
    {"dotted_leading_zeros",
     u"::ffff:001.002.003.004",
     {u"::ffff:001.002.003.004"},
     "the tail's octets are the strict IPv4 pattern's, leading zeros allowed"},
    {"longest_text",
     u"0000:0000:0000:0000:0000:ffff:255.255.255.255",
     {u"0000:0000:0000:0000:0000:ffff:255.255.255.255"},
     "45 characters, the most a match holds"},

    // --- Around an address ------------------------------------------------------------
    {"brackets_port", u"[2001:db8::1]:443", {u"2001:db8::1"}, "brackets and the port stay outside"},
    {"brackets_loopback_port", u"[::1]:8080", {u"::1"}, "brackets and the port stay outside"},
    {"url", u"http://[2001:db8::1]/index.php", {u"2001:db8::1"}, "a URL's brackets"},
    {"zone", u"fe80::1%eth0 up", {u"fe80::1"}, "the zone is no part of the address"},
    {"zone_number", u"fe80::a%25", {u"fe80::a"}, "the zone is no part of the address"},
    {"port_without_brackets",
     u"2001:db8::1:443",
     {u"2001:db8::1:443"},
     "seven groups and `::`: one address, the port cannot be told apart"},
    {"full_stop_after", u"from 2001:db8::1.", {u"2001:db8::1"}, "a full stop ends the sentence"},
    {"colon_after", u"2001:db8::1: refused", {u"2001:db8::1"}, "a colon ends the field"},
    {"colon_after_eight", u"1:2:3:4:5:6:7:8:", {u"1:2:3:4:5:6:7:8"}, "a colon ends the field"},
    {"dotted_then_full_stop",
     u"::ffff:1.2.3.4.",
     {u"::ffff:1.2.3.4"},
     "a full stop ends the sentence"},
    {"gap_then_full_stop", u"fe80::.", {}, "the full stop after `::` belongs to the run"},
    {"gap_then_colon", u"1:::", {}, "three colons are no address"},
    {"two_trailing", u"2001:db8::1.. x", {}, "only one full stop or colon may follow"},
    {"comma_list",
     u"2001:db8::1,2001:db8::2;::1",
     {u"2001:db8::1", u"2001:db8::2", u"::1"},
     "commas and semicolons separate"},
    {"lines", u"::1\r\n::2\n::3", {u"::1", u"::2", u"::3"}, "line breaks separate"},
    {"quoted", u"ip=\"2001:db8::7\"", {u"2001:db8::7"}, "quotes separate"},
    {"slash_prefix", u"2001:db8::/32", {u"2001:db8::"}, "a prefix length stays outside"},
    {"non_ascii_around",
     u"\u00E92001:db8::1\u00E9",
     {u"2001:db8::1"},
     "a letter beyond ASCII is no word character"},
    {"emoji_around", u"\U0001F6002001:db8::1\U0001F600", {u"2001:db8::1"}, "no word character"},
    {"lone_surrogate_after",
     u"::1" + std::u16string(1, char16_t{0xD800}),
     {u"::1"},
     "no word character"},

    // --- The traps -----------------------------------------------------------------------
    {"letter_before", u"x2001:db8::1", {}, "touches a word character"},
    {"letter_after", u"2001:db8::1x", {}, "touches a word character"},
    {"underscore_after", u"2001:db8::1_", {}, "touches a word character"},
    {"colon_before", u":2001:db8::1", {}, "part of a longer run"},
    {"key_colon_before", u"client:2001:db8::1", {}, "part of a longer run"},
    {"full_stop_before", u".2001:db8::1", {}, "part of a longer run"},
    {"full_stop_then_digit", u"2001:db8::1.5", {}, "part of a longer run"},
    {"time", u"10:11:12", {}, "three groups without `::`"},
    {"time_with_fraction", u"10:11:12.345", {}, "not a tail of four octets"},
    {"log_time", u"[02/Jan/2027:10:11:12 +0000]", {}, "four groups without `::`"},
    {"mac", u"00:1a:2b:3c:4d:5e", {}, "six groups without `::`"},
    {"mac_upper", u"00:1A:2B:3C:4D:5E", {}, "six groups without `::`"},
    {"eui64",
     u"00:1a:2b:ff:fe:3c:4d:5e",
     {u"00:1a:2b:ff:fe:3c:4d:5e"},
     "eight groups: the forms cannot be told apart"},
    {"cpp_scope", u"std::vector<int>", {}, "letters after f"},
    {"cpp_hex_scope", u"call a::b()", {u"a::b"}, "hex letters only: the grammar reads an address"},
    {"cpp_nested", u"::std::string", {}, "letters after f"},
    {"haskell_type", u"foo :: Int", {}, "`::` alone is nobody's address"},
    {"listen_any", u"listening on [::]:80", {}, "`::` alone is nobody's address"},
    {"gap_alone", u"::", {}, "`::` alone is nobody's address"},
    {"hex_dump_offset", u"00000010: 4865 6c6c 6f0a", {}, "one group and a colon"},
    {"hex_dump_pairs", u"de:ad:be:ef", {}, "four groups without `::`"},
    {"version_string", u"nginx/1.25.3 OpenSSL/3.0.11", {}, "no colon"},
    {"epoch_version", u"libc6 2:2.36-9", {}, "one group and a tail of two numbers"},
    {"ipv4_alone", u"203.0.113.5", {}, "an IPv4 address is the other family's"},
    {"too_many_groups", u"1:2:3:4:5:6:7:8:9", {}, "nine groups"},
    {"too_many_with_gap", u"1:2:3:4::5:6:7:8", {}, "`::` stands for at least one group"},
    {"too_few_groups", u"1:2:3:4:5:6:7", {}, "seven groups without `::`"},
    {"two_gaps", u"2001::db8::1", {}, "`::` twice"},
    {"gaps_at_both_ends", u"::1::", {}, "`::` twice"},
    {"triple_colon_first", u":::1", {}, "three colons"},
    {"gap_then_group_then_colon", u"1::2: x", {u"1::2"}, "a colon ends the field"},
    {"long_word_before_colons",
     u"a_long_identifier_name::1 abcdefabcdefabcdef::1",
     {},
     "a word, and too many hex digits"},
    {"five_digits", u"2001:db8::12345", {}, "a group of five digits"},
    {"five_digits_first", u"12345::1", {}, "a group of five digits"},
    {"non_hex_letter", u"2001:db8::g", {}, "g is no hex digit"},
    {"triple_colon", u"2001:::1", {}, "three colons"},
    {"single_leading_colon", u":1:2:3:4:5:6:7", {}, "one colon at the start"},
    {"tail_256", u"::ffff:256.1.1.1", {}, "the tail's octets are at most 255"},
    {"tail_four_digits", u"::ffff:1234.1.1.1", {}, "octets of at most three digits"},
    {"tail_three_numbers", u"::ffff:1.2.3", {}, "the tail has four octets"},
    {"tail_five_numbers", u"::ffff:1.2.3.4.5", {}, "the tail has four octets"},
    {"tail_hex", u"::ffff:1.2.3.a", {}, "the tail is decimal"},
    {"tail_not_last", u"::1.2.3.4:5", {}, "the tail ends the address"},
    {"tail_after_seven", u"1:2:3:4:5:6:7:1.2.3.4", {}, "the tail stands for two groups"},
    {"mapped_with_port", u"::ffff:203.0.113.5:443", {}, "the run goes on after the tail"},
    {"too_long_run", u"0000:0000:0000:0000:0000:0000:0000:0000:0000:0000", {}, "ten groups"},
    {"word_run_with_colons", u"_1::2 1::2_", {}, "an underscore is a word character"},
};

} // namespace ipv6_cases
