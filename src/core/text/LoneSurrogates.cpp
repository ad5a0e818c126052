#include "core/text/LoneSurrogates.h"

#include "core/text/Unicode.h"

#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace core {

namespace {

// The first surrogate code unit at or after from, or size.
std::size_t FindSurrogate(const char16_t* text, std::size_t from, std::size_t size)
{
    std::size_t i = from;
#if defined(__SSE2__)
    // Surrogates are the units whose top five bits are 11011.
    const __m128i mask = _mm_set1_epi16(static_cast<short>(0xF800));
    const __m128i surrogate = _mm_set1_epi16(static_cast<short>(0xD800));
    static_assert(IsSurrogate(0xD800) && IsSurrogate(0xDFFF) && !IsSurrogate(0xE000));
    const auto hits = [&](std::size_t at) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
        return _mm_cmpeq_epi16(_mm_and_si128(units, mask), surrogate);
    };
    // Texts without surrogates are the rule: test 32 units at a time.
    for (; i + 32 <= size; i += 32) {
        const __m128i any = _mm_or_si128(_mm_or_si128(hits(i), hits(i + 8)),
                                         _mm_or_si128(hits(i + 16), hits(i + 24)));
        if (_mm_movemask_epi8(any) != 0)
            break;
    }
    for (; i + 8 <= size; i += 8) {
        const auto found = static_cast<unsigned>(_mm_movemask_epi8(hits(i)));
        if (found != 0)
            return i + static_cast<std::size_t>(std::countr_zero(found)) / 2;
    }
#endif
    for (; i < size; ++i) {
        if (IsSurrogate(text[i]))
            return i;
    }
    return size;
}

} // namespace

std::size_t FindLoneSurrogate(std::u16string_view text, std::size_t from)
{
    const std::size_t size = text.size();
    for (std::size_t i = FindSurrogate(text.data(), from, size); i < size;
         i = FindSurrogate(text.data(), i, size)) {
        if (IsHighSurrogate(text[i]) && i + 1 < size && IsLowSurrogate(text[i + 1]))
            i += 2;
        else
            return i;
    }
    return size;
}

std::u16string_view WithoutLoneSurrogates(std::u16string_view text, std::u16string& scratch)
{
    std::size_t lone = FindLoneSurrogate(text, 0);
    if (lone == text.size())
        return text;
    scratch.assign(text);
    while (lone < text.size()) {
        scratch[lone] = kReplacementCharacter;
        lone = FindLoneSurrogate(text, lone + 1);
    }
    return scratch;
}

} // namespace core
