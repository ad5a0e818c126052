#include "core/scan/StrictPrefilter.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace core::detail {

// Bit i stands for the code unit at from + i, for count units (a multiple of 16).
FullStopFinder::Bits FullStopFinder::Classify(std::size_t from, std::size_t count) const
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

std::uint64_t FullStopFinder::Window(std::size_t from) const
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

std::size_t FullStopFinder::Tail(std::size_t from) const
{
    const char16_t* p = m_text.data();
    for (std::size_t i = from; i + 1 < m_text.size(); ++i) {
        if (p[i] == u'.' && IsAsciiDigit(p[i - 1]) && IsAsciiDigit(p[i + 1]))
            return i;
    }
    return std::u16string_view::npos;
}

} // namespace core::detail
