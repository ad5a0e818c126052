// The edge cases of the address scan, one table for every scanner: each row a
// whole text and what FindAddresses gives for it with each pattern.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace scan_cases {

using Results = std::vector<std::u16string>;

inline const std::u16string kHigh(1, char16_t{0xD800});
inline const std::u16string kLow(1, char16_t{0xDC00});
inline const std::u16string kNul(1, char16_t{0});
inline const std::u16string kEmoji = u"\U0001F600";

struct ScanCase {
    const char* name;
    std::u16string text;
    Results strict;
    Results loose;
};

inline std::ostream& operator<<(std::ostream& out, const ScanCase& c)
{
    return out << c.name;
}

inline const ScanCase kCases[] = {
    {"address_is_whole_text", u"1.2.3.4", {u"1.2.3.4"}, {u"1.2.3.4"}},
    {"all_255", u"255.255.255.255", {u"255.255.255.255"}, {u"255.255.255.255"}},
    {"all_zero", u"0.0.0.0", {u"0.0.0.0"}, {u"0.0.0.0"}},
    {"leading_zeros_kept", u"001.002.003.004", {u"001.002.003.004"}, {u"001.002.003.004"}},
    {"first_256", u"256.1.1.1", {}, {u"256.1.1.1"}},
    {"first_999", u"999.1.1.1", {}, {u"999.1.1.1"}},
    {"last_256", u"1.2.3.256", {}, {u"1.2.3.256"}},
    {"last_456", u"1.2.3.456", {}, {u"1.2.3.456"}},
    {"four_digit_first", u"1234.1.1.1", {}, {u"1234.1.1.1"}},
    {"second_256", u"1.256.3.4", {}, {u"1.256.3.4"}},
    {"third_300", u"1.2.300.4", {}, {u"1.2.300.4"}},
    {"three_digits_in_range", u"199.249.250.255", {u"199.249.250.255"}, {u"199.249.250.255"}},
    {"five_numbers", u"1.2.3.4.5", {u"1.2.3.4"}, {u"1.2.3.4.5"}},
    {"eight_numbers", u"1.2.3.4.5.6.7.8", {u"1.2.3.4", u"5.6.7.8"}, {u"1.2.3.4.5"}},
    {"nine_numbers", u"1.1.1.1.1.1.1.1.1", {u"1.1.1.1", u"1.1.1.1"}, {u"1.1.1.1.1", u"1.1.1.1"}},
    {"zero_then_four", u"0.1.2.3.4", {u"0.1.2.3"}, {u"0.1.2.3.4"}},
    {"trailing_full_stop", u"1.2.3.4.", {u"1.2.3.4"}, {u"1.2.3.4"}},
    {"double_full_stop", u"1.2.3.4..5", {u"1.2.3.4"}, {u"1.2.3.4"}},
    {"prefix_length", u"10.0.0.0/24", {u"10.0.0.0"}, {u"10.0.0.0/24"}},
    {"port", u"192.168.1.1:8080", {u"192.168.1.1"}, {u"192.168.1.1:8080"}},
    {"space_and_number", u"10.0.0.1 80", {u"10.0.0.1"}, {u"10.0.0.1 80"}},
    {"hyphen_between", u"1.2.3.4-5.6.7.8", {u"1.2.3.4", u"5.6.7.8"}, {u"1.2.3.4-5"}},
    {"letters_as_separators", u"1x2x3x4", {}, {u"1x2x3x4"}},
    {"spaces_as_separators", u"1 2 3 4", {}, {u"1 2 3 4"}},
    {"seven_digits", u"1234567", {}, {u"1234567"}},
    {"eleven_digits", u"12345678901", {}, {u"12345678901"}},
    {"three_numbers", u"1.2.3", {}, {}},
    {"empty", u"", {}, {}},
    {"letter_before", u"a1.2.3.4", {}, {u"1.2.3.4"}},
    {"letter_after", u"1.2.3.4a", {}, {u"1.2.3.4"}},
    {"underscore_before", u"_1.2.3.4", {}, {u"1.2.3.4"}},
    {"underscore_after", u"1.2.3.4_", {}, {u"1.2.3.4"}},
    {"colon_before_comma_after", u"IP:1.2.3.4,", {u"1.2.3.4"}, {u"1.2.3.4"}},
    {"e_acute_around", u"\u00E91.2.3.4\u00E9", {u"1.2.3.4"}, {u"1.2.3.4"}},
    {"cyrillic_before", u"\u04301.2.3.4", {u"1.2.3.4"}, {u"1.2.3.4"}},
    {"arabic_indic_one_before", u"\u06611.2.3.4", {u"1.2.3.4"}, {u"1.2.3.4"}},
    {"e_acute_then_number", u"1.2.3.4\u00E95", {u"1.2.3.4"}, {u"1.2.3.4\u00E95"}},
    {"full_width_digits", u"\uFF11.\uFF12.\uFF13.\uFF14", {}, {}},
    {"arabic_indic_digits", u"\u0661.\u0662.\u0663.\u0664", {}, {}},
    {"crlf_lines", u"1.2.3.4\r\n5.6.7.8\r\n", {u"1.2.3.4", u"5.6.7.8"}, {u"1.2.3.4", u"5.6.7.8"}},
    {"break_lf", u"1.2.3.4\n5", {u"1.2.3.4"}, {u"1.2.3.4"}},
    {"break_vt", u"1.2.3.4\v5", {u"1.2.3.4"}, {u"1.2.3.4"}},
    {"break_ff", u"1.2.3.4\f5", {u"1.2.3.4"}, {u"1.2.3.4"}},
    {"break_cr", u"1.2.3.4\r5", {u"1.2.3.4"}, {u"1.2.3.4"}},
    {"break_nel", u"1.2.3.4\u00855", {u"1.2.3.4"}, {u"1.2.3.4"}},
    {"break_line_separator", u"1.2.3.4\u20285", {u"1.2.3.4"}, {u"1.2.3.4"}},
    {"break_paragraph_separator", u"1.2.3.4\u20295", {u"1.2.3.4"}, {u"1.2.3.4"}},
    {"tab_then_number", u"1.2.3.4\t5", {u"1.2.3.4"}, {u"1.2.3.4\t5"}},
    {"nul_then_number", u"1.2.3.4" + kNul + u"5", {u"1.2.3.4"}, {u"1.2.3.4" + kNul + u"5"}},
    {"emoji_before", kEmoji + u"1.2.3.4", {u"1.2.3.4"}, {u"1.2.3.4"}},
    {"emoji_then_number", u"1.2.3.4" + kEmoji + u"5", {u"1.2.3.4"}, {u"1.2.3.4" + kEmoji + u"5"}},
    {"lone_high_then_number", u"1.2.3.4" + kHigh + u"5", {u"1.2.3.4"}, {u"1.2.3.4\uFFFD5"}},
    {"lone_low_then_number", u"1.2.3.4" + kLow + u"5", {u"1.2.3.4"}, {u"1.2.3.4\uFFFD5"}},
    {"reversed_pair_then_number", u"1.2.3" + kLow + kHigh + u"4", {}, {}},
    {"lone_surrogates_around", kLow + u"1.2.3.4" + kHigh, {u"1.2.3.4"}, {u"1.2.3.4"}},
    {"same_address_twice",
     u"1.2.3.4\r\n1.2.3.4\r\n",
     {u"1.2.3.4", u"1.2.3.4"},
     {u"1.2.3.4", u"1.2.3.4"}},
    {"three_lines",
     u"1.2.3.4\r\n10.0.0.0/24\r\n1.2.3.4 5\r\n",
     {u"1.2.3.4", u"10.0.0.0", u"1.2.3.4"},
     {u"1.2.3.4", u"10.0.0.0/24", u"1.2.3.4 5"}},
    // The longest matches, decided by the character after them.
    {"longest_then_digit", u"255.255.255.2555", {}, {u"255.255.255.2555"}},
    {"longest_then_letter", u"255.255.255.255a", {}, {u"255.255.255.255"}},
    {"longest_then_full_stop_digit",
     u"111.111.111.111.1",
     {u"111.111.111.111"},
     {u"111.111.111.111.1"}},
    {"longest_then_letter_digit", u"111.111.111.111x2", {}, {u"111.111.111.111x2"}},
    // Near misses around the full stops that the matcher looks for first.
    {"version_numbers", u"HTTP/1.1 Mozilla/5.0 v2.3.4", {}, {}},
    {"address_after_version", u"HTTP/1.1 1.22.3.44", {u"1.22.3.44"}, {u"1.1 1.22.3"}},
    {"address_after_long_run", u"12345.1.2.3.4", {u"1.2.3.4"}, {u"12345.1.2.3"}},
    {"address_after_word", u"v1.2.3.4.5.6.7", {u"2.3.4.5"}, {u"1.2.3.4.5"}},
    // Letters of Latin-1 and Windows-1252 are no word characters for \b, and
    // superscript digits no digits.
    {"latin1_letters_around",
     u"\u00AA1.2.3.4\u00B5 \u00C05.6.7.8\u00FF",
     {u"1.2.3.4", u"5.6.7.8"},
     {u"1.2.3.4", u"5.6.7.8"}},
    {"ansi_letter_before", u"\u01601.2.3.4\u0178", {u"1.2.3.4"}, {u"1.2.3.4"}},
    {"superscript_two_last", u"1.2.3.\u00B2", {}, {}},
};

} // namespace scan_cases
