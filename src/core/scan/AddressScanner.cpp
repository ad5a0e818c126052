#include "core/scan/AddressScanner.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace core {

namespace {

// How far past a start position s the engine may read to decide a match there:
// up to s + kWindow (and one character before s, for \b, which the carried text
// holds). Four numbers of up to three digits and three full stops fill s to
// s + 14, and the closing \b reads s + 15.
constexpr std::size_t kStrictWindow = 15;

constexpr bool IsAsciiDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}
constexpr bool IsHighSurrogate(char16_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}
constexpr bool IsLowSurrogate(char16_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}
constexpr bool IsSurrogate(char16_t c)
{
    return c >= 0xD800 && c <= 0xDFFF;
}

const Pcre2Regex& CompiledPattern(AddressPattern pattern)
{
    if (pattern == AddressPattern::Strict) {
        static const Pcre2Regex strict(StrictAddressPattern);
        return strict;
    }
    static const Pcre2Regex loose(LooseAddressPattern);
    return loose;
}

// The matcher tries the strict pattern only at chosen positions; anchoring it at
// compile time keeps those tries on the JIT (anchoring at match time would not).
const Pcre2Regex& AnchoredStrictPattern()
{
    static const Pcre2Regex anchored(StrictAddressPattern, Pcre2Regex::Anchoring::Anchored);
    return anchored;
}

// The first surrogate code unit at or after from, or size.
std::size_t FindSurrogate(const char16_t* text, std::size_t from, std::size_t size)
{
    std::size_t i = from;
#if defined(__SSE2__)
    const __m128i mask = _mm_set1_epi16(static_cast<short>(0xF800));
    const __m128i surrogate = _mm_set1_epi16(static_cast<short>(0xD800));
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

// The first unpaired surrogate at or after from, or size.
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

// Gives the view of text that the engine may see: text itself, or a copy in
// scratch with every unpaired surrogate replaced by U+FFFD. The length stays,
// so offsets into either are offsets into text.
std::u16string_view WellFormed(std::u16string_view text, std::u16string& scratch)
{
    std::size_t lone = FindLoneSurrogate(text, 0);
    if (lone == text.size())
        return text;
    scratch.assign(text);
    while (lone < text.size()) {
        scratch[lone] = u'\uFFFD';
        lone = FindLoneSurrogate(text, lone + 1);
    }
    return scratch;
}

// Every strict match has, just after its first number, a full stop with a digit
// on either side and the next full stop two to four places further on. The
// matcher looks for those first, 64 code units at a time: one window's masks
// serve every search that falls into it.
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

    // Bit i stands for the code unit at from + i, for count units (a multiple of 16).
    Bits Classify(std::size_t from, std::size_t count) const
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
            const auto digitBits = static_cast<std::uint16_t>(
                _mm_movemask_epi8(_mm_packs_epi16(digits(a), digits(b))));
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

    std::uint64_t Window(std::size_t from) const
    {
        const Bits here = Classify(from, kWidth);
        const Bits ahead = Classify(from + kWidth, kAhead);
        const std::uint64_t before =
            (here.digits << 1) | std::uint64_t{IsAsciiDigit(m_text[from - 1])};
        const std::uint64_t after = (here.digits >> 1) | (ahead.digits << 63);
        std::uint64_t next = 0;
        for (int distance = 2; distance <= 4; ++distance)
            next |= (here.stops >> distance) | (ahead.stops << (64 - distance));
        return here.stops & before & after & next;
    }

    std::size_t Tail(std::size_t from) const
    {
        const char16_t* p = m_text.data();
        for (std::size_t i = from; i + 1 < m_text.size(); ++i) {
            if (p[i] == u'.' && IsAsciiDigit(p[i - 1]) && IsAsciiDigit(p[i + 1]))
                return i;
        }
        return std::u16string_view::npos;
    }

    std::u16string_view m_text;
    std::size_t m_base = std::u16string_view::npos;
    std::uint64_t m_mask = 0;
};

// After the first full stop of a strict match come two more numbers of one to
// three digits, each followed by a full stop, and a digit. Most full stops
// between digits in a log (versions, decimals) fail this before the engine is
// asked; the engine still decides on the values and the word boundaries.
bool HasAddressShape(std::u16string_view text, std::size_t dot)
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

std::u16string_view PatternText(AddressPattern pattern)
{
    return pattern == AddressPattern::Strict ? StrictAddressPattern : LooseAddressPattern;
}

void ForEachAddress(std::u16string_view text, AddressPattern pattern,
                    const std::function<void(std::u16string_view)>& onMatch, Engine engine)
{
    std::u16string scratch;
    const std::u16string_view subject = WellFormed(text, scratch);
    const Pcre2Regex& regex = CompiledPattern(pattern);
    Pcre2MatchData matchData;
    std::size_t position = 0;
    for (;;) {
        const Pcre2Regex::Result found =
            regex.Match(subject, position, matchData, engine == Engine::Jit);
        if (found.status != Pcre2Regex::Status::Match)
            break;
        onMatch(subject.substr(found.begin, found.end - found.begin));
        // Neither pattern matches an empty stretch; stopping beats looping for ever.
        assert(found.end > found.begin);
        if (found.end <= position)
            break;
        position = found.end;
    }
}

std::vector<std::u16string> FindAddresses(std::u16string_view text, AddressPattern pattern,
                                          Engine engine)
{
    std::vector<std::u16string> results;
    ForEachAddress(
        text, pattern, [&results](std::u16string_view match) { results.emplace_back(match); },
        engine);
    return results;
}

AddressMatcher::AddressMatcher(Engine engine) : m_useJit(engine == Engine::Jit)
{
    // Compile now, so that the first Scan on a worker thread does not pay for it.
    AnchoredStrictPattern();
}

AddressMatcher::~AddressMatcher() = default;

std::size_t AddressMatcher::ScanBuffer(std::u16string_view buffer, std::size_t start,
                                       bool moreFollows, Sink sink, void* context)
{
    const std::size_t size = buffer.size();
    if (m_failed)
        return size;
    const std::u16string_view subject = WellFormed(buffer, m_clean);
    const auto report = [&](const Pcre2Regex::Result& found) {
        sink(context,
             {found.begin, found.end, subject.substr(found.begin, found.end - found.begin)});
    };

    // Matches starting before finalBefore do not depend on text after the buffer:
    // s < size - window puts s + window inside it.
    std::size_t finalBefore = size;
    if (moreFollows) {
        finalBefore = size > kStrictWindow ? size - kStrictWindow : 0;
        // The next buffer begins one character before the returned offset; it
        // must not begin inside a pair.
        if (finalBefore > 0 && IsLowSurrogate(subject[finalBefore]) &&
            IsHighSurrogate(subject[finalBefore - 1]))
            --finalBefore;
    }
    std::size_t position = std::min(start, size);

    const Pcre2Regex& anchored = AnchoredStrictPattern();
    FullStopFinder finder(subject);
    std::size_t from = position + 1;
    for (std::size_t dot; (dot = finder.Next(from)) != subject.npos;) {
        // A match starts where the run of digits before its first full stop
        // starts, since \b forbids a digit before it; a run of four digits
        // or more cannot be a first number.
        std::size_t first = dot - 1;
        while (first > 0 && dot - first < 4 && IsAsciiDigit(subject[first - 1]))
            --first;
        if (first >= finalBefore)
            break;
        from = dot + 1;
        if (dot - first == 4 || first < position || !HasAddressShape(subject, dot))
            continue;
        const Pcre2Regex::Result found = anchored.Match(subject, first, m_matchData, m_useJit);
        if (found.status == Pcre2Regex::Status::Error) {
            m_failed = true;
            return size;
        }
        if (found.status == Pcre2Regex::Status::Match) {
            report(found);
            position = found.end;
            from = position + 1;
        }
    }
    return std::max(position, finalBefore);
}

} // namespace core
