// The byte scan's second step: the exact check of one start that the masks
// found (ByteScanCandidates.h), against the strict pattern. The scan's inner
// loop calls it for every start, so it is inline. Throws nothing.
#pragma once

#include "core/scan/AddressKey.h"
#include "core/scan/SimdTarget.h"

#include <array>
#include <bit>
#include <cstddef>

namespace core::detail {

inline constexpr unsigned kDotNibble = 11;

constexpr bool IsDigitByte(unsigned c)
{
    return c - '0' < 10u;
}
// What the pattern's \b counts as a word character.
constexpr bool IsWordByte(unsigned c)
{
    return IsDigitByte(c) || (c | 0x20u) - 'a' < 26u || c == '_';
}

// IsWordByte by table, for a byte or kTextStart (-1, no word byte).
inline constexpr auto kWordBytes = [] {
    std::array<bool, 257> word{};
    for (unsigned c = 0; c < 256; ++c)
        word[c + 1] = IsWordByte(c);
    return word;
}();
inline bool IsWordNeighbour(int byte)
{
    return kWordBytes[static_cast<std::size_t>(byte + 1)];
}

// The match of the strict pattern that starts at `first` if the byte before
// it is no word byte: its end, with its key, or 0.
inline std::size_t MatchAt(const unsigned char* p, std::size_t n, std::size_t first,
                           AddressKey& key)
{
    std::size_t i = first;
    key = 0;
    for (int number = 0; number < 4; ++number) {
        if (number > 0) {
            key = (key << 4) | kDotNibble; // p[i] is the full stop checked below
            ++i;
        }
        const std::size_t digits = i;
        unsigned value = 0;
        while (i < n && i - digits < 4 && IsDigitByte(p[i])) {
            value = value * 10 + (p[i] - '0');
            key = (key << 4) | (p[i] - '0' + 1u);
            ++i;
        }
        if (i == digits || i - digits > 3 || value > 255)
            return 0;
        if (number < 3 ? i == n || p[i] != '.' : i < n && IsWordByte(p[i]))
            return 0;
    }
    return i;
}

#if defined(VELMORA_X86)
// MatchAt for a start found in the masks, with 16 bytes readable from it,
// without branches: its four numbers and full stops are there, and what is
// left to check is the values and the byte after. `digits` and `dots` are the
// masks of those 16 bytes, bit i for the byte at start + i. SSE2, which every
// x86-64 processor has.
inline std::size_t CheckStart(const unsigned char* p, std::size_t start, unsigned digits,
                              unsigned dots, AddressKey& key)
{
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + start));
    dots &= dots - 1;
    dots &= dots - 1;
    // The match ends at the first byte after its third full stop that is no digit.
    const unsigned third = dots & (0u - dots);
    const auto len = static_cast<unsigned>(std::countr_zero(~digits & (0u - (third << 1))));
    // A number of three digits above 255 starts where the first digit is above
    // 2, or 2 and the rest above 55. Signed compares: every byte they matter
    // for is an ASCII digit.
    const auto above = [](__m128i x, char c) { return _mm_cmpgt_epi8(x, _mm_set1_epi8(c)); };
    const auto is = [](__m128i x, char c) { return _mm_cmpeq_epi8(x, _mm_set1_epi8(c)); };
    const __m128i next = _mm_srli_si128(v, 1);
    const __m128i over = _mm_or_si128(
        above(v, '2'),
        _mm_and_si128(is(v, '2'), _mm_or_si128(above(next, '5'),
                                               _mm_and_si128(is(next, '5'),
                                                             above(_mm_srli_si128(v, 2), '5')))));
    const unsigned threeDigits = digits & (digits >> 1) & (digits >> 2) & ~(digits << 1);
    const unsigned tooBig =
        static_cast<unsigned>(_mm_movemask_epi8(over)) & threeDigits & ((1u << len) - 1);
    // '0'..'9' -> 1..10, '.' (one below '0' - 1) -> 11; bytes after the match
    // become anything up to 11 and are shifted out.
    const __m128i nibbles = _mm_min_epu8(_mm_sub_epi8(v, _mm_set1_epi8(0x2F)), _mm_set1_epi8(11));
    const __m128i pairs =
        _mm_or_si128(_mm_slli_epi16(_mm_and_si128(nibbles, _mm_set1_epi16(0xFF)), 4),
                     _mm_srli_epi16(nibbles, 8));
    const auto packed =
        static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_packus_epi16(pairs, pairs)));
    key = __builtin_bswap64(packed) >> (4 * (16 - len));
    return tooBig == 0 && !IsWordNeighbour(p[start + len]) ? start + len : 0;
}
#endif

} // namespace core::detail
