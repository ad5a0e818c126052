// Where the strict pattern can match at all in UTF-16 text, found without
// the engine, so that the matcher (AddressMatcher.h) asks it only there.
// Inline, since the matcher's loop runs it at every full stop. Throws nothing.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace core::detail {

constexpr bool IsAsciiDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// Every strict match has, just after its first number, a full stop with a digit
// on either side and the next full stop two to four places further on. The
// finder looks for those, 64 code units at a time: one window's masks serve
// every search that falls into it.
class FullStopFinder {
public:
    explicit FullStopFinder(std::u16string_view text) : m_text(text) {}

    // The first such full stop at or after from, or npos. Near the end of the
    // text only the digits on either side are looked at.
    std::size_t Next(std::size_t from)
    {
        from = std::max<std::size_t>(from, 1);
        for (;;) {
            if (from >= m_base && from - m_base < kWidth) {
                const std::uint64_t left = m_mask & (~std::uint64_t{0} << (from - m_base));
                if (left != 0)
                    return m_base + static_cast<std::size_t>(std::countr_zero(left));
                from = m_base + kWidth;
            }
            if (from + kWidth + kAhead > m_text.size())
                return Tail(from);
            m_base = from;
            m_mask = Window(from);
        }
    }

private:
    static constexpr std::size_t kWidth = 64;
    static constexpr std::size_t kAhead = 16; // units classified past a window

    struct Bits {
        std::uint64_t stops = 0;
        std::uint64_t digits = 0;
    };

    Bits Classify(std::size_t from, std::size_t count) const;
    std::uint64_t Window(std::size_t from) const;
    std::size_t Tail(std::size_t from) const;

    std::u16string_view m_text;
    std::size_t m_base = std::u16string_view::npos;
    std::uint64_t m_mask = 0;
};

// Bit i stands for the code unit at from + i, for count units (a multiple of 16).
inline FullStopFinder::Bits FullStopFinder::Classify(std::size_t from, std::size_t count) const
{
    Bits bits;
    const char16_t* p = m_text.data() + from;
#if defined(__SSE2__)
    const __m128i fullStop = _mm_set1_epi16(u'.');
    const __m128i zeroChar = _mm_set1_epi16(u'0');
    const __m128i nine = _mm_set1_epi16(9);
    const __m128i zero = _mm_setzero_si128();
    for (std::size_t i = 0; i < count; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 8));
        const auto digits = [&](__m128i units) {
            return _mm_cmpeq_epi16(_mm_subs_epu16(_mm_sub_epi16(units, zeroChar), nine), zero);
        };
        const auto stops = static_cast<std::uint16_t>(_mm_movemask_epi8(
            _mm_packs_epi16(_mm_cmpeq_epi16(a, fullStop), _mm_cmpeq_epi16(b, fullStop))));
        const auto digitBits =
            static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_packs_epi16(digits(a), digits(b))));
        bits.stops |= std::uint64_t{stops} << i;
        bits.digits |= std::uint64_t{digitBits} << i;
    }
#else
    for (std::size_t i = 0; i < count; ++i) {
        bits.stops |= std::uint64_t{p[i] == u'.'} << i;
        bits.digits |= std::uint64_t{IsAsciiDigit(p[i])} << i;
    }
#endif
    return bits;
}

inline std::uint64_t FullStopFinder::Window(std::size_t from) const
{
    const Bits here = Classify(from, kWidth);
    const Bits ahead = Classify(from + kWidth, kAhead);
    const std::uint64_t before = (here.digits << 1) | std::uint64_t{IsAsciiDigit(m_text[from - 1])};
    const std::uint64_t after = (here.digits >> 1) | (ahead.digits << 63);
    std::uint64_t next = 0;
    for (int distance = 2; distance <= 4; ++distance)
        next |= (here.stops >> distance) | (ahead.stops << (64 - distance));
    return here.stops & before & after & next;
}

inline std::size_t FullStopFinder::Tail(std::size_t from) const
{
    const char16_t* p = m_text.data();
    for (std::size_t i = from; i + 1 < m_text.size(); ++i) {
        if (p[i] == u'.' && IsAsciiDigit(p[i - 1]) && IsAsciiDigit(p[i + 1]))
            return i;
    }
    return std::u16string_view::npos;
}

// After the first full stop of a strict match come two more numbers of one to
// three digits, each followed by a full stop, and a digit. Most full stops
// between digits in a log (versions, decimals) fail this before the engine is
// asked; the engine still decides on the values and the word boundaries.
inline bool HasAddressShape(std::u16string_view text, std::size_t dot)
{
    std::size_t i = dot;
    for (int number = 0; number < 3; ++number) {
        const std::size_t digits = ++i;
        while (i < text.size() && i - digits < 3 && IsAsciiDigit(text[i]))
            ++i;
        if (i == digits)
            return false;
        if (number < 2 && (i == text.size() || text[i] != u'.'))
            return false;
    }
    return true;
}

} // namespace core::detail
