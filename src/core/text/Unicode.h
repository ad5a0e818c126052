// The facts of Unicode that the core's text code shares: the surrogates of
// UTF-16, the replacement character, and the table of well-formed UTF-8
// sequences. Nothing here throws.
#pragma once

#include <cstddef>

namespace core {

// What stands for a character that cannot be read: an unpaired surrogate, an
// ill-formed sequence of a lenient decoding.
inline constexpr char16_t kReplacementCharacter = u'\uFFFD';

constexpr bool IsHighSurrogate(char32_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}
constexpr bool IsLowSurrogate(char32_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}
// Either half of a pair; as a code point, none that UTF-8 may encode.
constexpr bool IsSurrogate(char32_t unit)
{
    return unit >= 0xD800 && unit <= 0xDFFF;
}

// The code point of a high and a low surrogate.
constexpr char32_t CodePointOfPair(char32_t high, char32_t low)
{
    return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}
// The pair of a code point above U+FFFF.
constexpr char16_t HighSurrogateOf(char32_t cp)
{
    return static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
}
constexpr char16_t LowSurrogateOf(char32_t cp)
{
    return static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
}

constexpr bool IsUtf8Continuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// What a byte of UTF-8 leads, by Unicode's table of well-formed byte
// sequences (table 3-7 of the standard): after the lead byte, the second byte
// has a narrower range for E0 (no overlongs), ED (no surrogates), F0 (no
// overlongs) and F4 (nothing above U+10FFFF); every other byte after the lead
// is 80 to BF. C0, C1 and F5 up lead nothing, nor does a continuation byte.
struct Utf8Lead {
    std::size_t length; // of the sequence; 0 when the byte begins none
    unsigned char secondLow;
    unsigned char secondHigh;
    unsigned char valueBits; // the bits of the code point in the lead byte
};

constexpr Utf8Lead Utf8LeadOf(unsigned char lead)
{
    if (lead < 0x80)
        return {1, 0x80, 0xBF, 0x7F};
    if (lead < 0xC2)
        return {0, 0x80, 0xBF, 0};
    if (lead < 0xE0)
        return {2, 0x80, 0xBF, 0x1F};
    if (lead < 0xF0)
        return {3, static_cast<unsigned char>(lead == 0xE0 ? 0xA0 : 0x80),
                static_cast<unsigned char>(lead == 0xED ? 0x9F : 0xBF), 0x0F};
    if (lead < 0xF5)
        return {4, static_cast<unsigned char>(lead == 0xF0 ? 0x90 : 0x80),
                static_cast<unsigned char>(lead == 0xF4 ? 0x8F : 0xBF), 0x07};
    return {0, 0x80, 0xBF, 0};
}

} // namespace core
