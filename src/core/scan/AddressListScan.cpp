#include "core/scan/AddressListScan.h"

#include "core/scan/AddressSearch.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace core {

namespace {

constexpr bool IsAsciiDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// The loose pattern's numbers from `number` on (of `count`) in one list line,
// tried as the engine tries them: each \d{1,3} takes as many digits as it can
// and gives them back one by one when the rest fails; the separator "." is any
// character but a line break, so within the line any one at all. The last
// number of the five is \d+, which ends the match and so never gives back. The
// end of the match, or npos.
std::size_t LooseNumbersAt(std::u16string_view text, std::size_t at, int number, int count)
{
    const std::size_t size = text.size();
    std::size_t digits = 0;
    const std::size_t most = number == 4 ? size - at : 3;
    while (digits < most && at + digits < size && IsAsciiDigit(text[at + digits]))
        ++digits;
    if (digits == 0)
        return std::u16string_view::npos;
    if (number == count - 1)
        return at + digits;
    for (; digits > 0; --digits) {
        const std::size_t separator = at + digits;
        if (separator >= size)
            continue;
        const std::size_t end = LooseNumbersAt(text, separator + 1, number + 1, count);
        if (end != std::u16string_view::npos)
            return end;
    }
    return std::u16string_view::npos;
}

// Whether every code unit is an ASCII digit, a full stop, CR or LF.
bool IsListText(std::u16string_view text)
{
    const char16_t* p = text.data();
    const std::size_t size = text.size();
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i zeroChar = _mm_set1_epi16(u'0');
    const __m128i nine = _mm_set1_epi16(9);
    const __m128i zero = _mm_setzero_si128();
    const __m128i fullStop = _mm_set1_epi16(u'.');
    const __m128i cr = _mm_set1_epi16(u'\r');
    const __m128i lf = _mm_set1_epi16(u'\n');
    const auto listUnits = [&](std::size_t at) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
        const __m128i digit =
            _mm_cmpeq_epi16(_mm_subs_epu16(_mm_sub_epi16(units, zeroChar), nine), zero);
        const __m128i other =
            _mm_or_si128(_mm_cmpeq_epi16(units, fullStop),
                         _mm_or_si128(_mm_cmpeq_epi16(units, cr), _mm_cmpeq_epi16(units, lf)));
        return _mm_or_si128(digit, other);
    };
    for (; i + 32 <= size; i += 32) {
        const __m128i all = _mm_and_si128(_mm_and_si128(listUnits(i), listUnits(i + 8)),
                                          _mm_and_si128(listUnits(i + 16), listUnits(i + 24)));
        if (_mm_movemask_epi8(all) != 0xFFFF)
            return false;
    }
#endif
    for (; i < size; ++i) {
        const char16_t c = p[i];
        if (!(IsAsciiDigit(c) || c == u'.' || c == u'\r' || c == u'\n'))
            return false;
    }
    return true;
}

// A list line as the loader writes it: four numbers of one to three digits
// joined by three full stops, nothing else; the line holds only digits and
// full stops. inRange: every number is at most 255.
struct ListLine {
    bool shaped = false;
    bool inRange = false;
};

ListLine ReadListLine(std::u16string_view line)
{
    int stops = 0;
    std::size_t digits = 0;
    unsigned value = 0;
    bool inRange = true;
    for (const char16_t c : line) {
        if (c == u'.') {
            if (digits == 0 || stops == 3)
                return {};
            inRange = inRange && value <= 255;
            ++stops;
            digits = 0;
            value = 0;
        } else {
            if (++digits > 3)
                return {};
            value = value * 10 + static_cast<unsigned>(c - u'0');
        }
    }
    if (stops != 3 || digits == 0)
        return {};
    return {true, inRange && value <= 255};
}

// The loose pattern at each start position of a list line: the first
// alternative (five numbers) before the second (four), as the pattern orders
// them, and the next try one position on where neither matches.
void ScanLooseLine(std::u16string_view line, detail::ListSink sink, void* context)
{
    for (std::size_t position = 0; position < line.size();) {
        std::size_t end = LooseNumbersAt(line, position, 0, 5);
        if (end == std::u16string_view::npos)
            end = LooseNumbersAt(line, position, 0, 4);
        if (end == std::u16string_view::npos) {
            ++position;
            continue;
        }
        sink(context, line.substr(position, end - position));
        position = end;
    }
}

} // namespace

namespace detail {

// No match holds a line break, and a line break is no word character, so each
// line can be scanned on its own: the matches are those of the whole text.
// The shortcut for a shaped line is right for both patterns: the strict one
// needs each number whole to reach the next full stop or the closing \b, and
// one of its alternatives takes any value up to 255; the loose one, whichever
// alternative succeeds, ends where the line's last digits end (the test table
// of every line shape holds it to the engine).
bool ScanListText(std::u16string_view text, AddressPattern pattern, ListSink sink, void* context)
{
    if (!IsListText(text))
        return false;
    const std::size_t size = text.size();
    for (std::size_t position = 0; position < size;) {
        while (position < size && (text[position] == u'\r' || text[position] == u'\n'))
            ++position;
        const std::size_t begin = position;
        while (position < size && text[position] != u'\r' && text[position] != u'\n')
            ++position;
        if (position == begin)
            continue;
        const std::u16string_view line = text.substr(begin, position - begin);
        const ListLine read = ReadListLine(line);
        if (read.shaped && (read.inRange || pattern == AddressPattern::Loose)) {
            sink(context, line);
        } else if (pattern == AddressPattern::Loose) {
            ScanLooseLine(line, sink, context);
        } else {
            ForEachAddress(line, pattern, [&](std::u16string_view match) { sink(context, match); });
        }
    }
    return true;
}

} // namespace detail

} // namespace core
