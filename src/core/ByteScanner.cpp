#include "core/ByteScanner.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VELMORA_X86 1
#endif

namespace core {

namespace {

// A start position s is decided by the bytes from s - 1 to s + 15: four
// numbers of up to three digits and three full stops fill s to s + 14, and the
// closing \b reads s + 15.
constexpr std::size_t kWindow = 15;
constexpr unsigned kDotNibble = 11;

constexpr bool IsDigit(unsigned c)
{
    return c - '0' < 10u;
}
constexpr bool IsWordByte(unsigned c)
{
    return IsDigit(c) || (c | 0x20u) - 'a' < 26u || c == '_';
}

// --- Finding candidates --------------------------------------------------------
//
// Every strict match has, right after its first number, a full stop with a
// digit on either side. The scan classifies the text 64 bytes at a time into
// a mask of digits and a mask of full stops, bit i for byte i, and looks only
// at such full stops.

constexpr std::size_t kBlock = 64;
constexpr std::size_t kBatchBlocks = 64; // blocks classified per call

struct Masks {
    std::uint64_t digits;
    std::uint64_t dots;
};

using ClassifyBlocks = void (*)(const unsigned char* p, std::size_t blocks, Masks* out);

// Eight bytes at a time in a 64-bit word: each test leaves the high bit of a
// byte set, exactly for the bytes it holds for, and the eight high bits are
// gathered into one byte of the mask.
void ClassifyScalar(const unsigned char* p, std::size_t blocks, Masks* out)
{
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kHigh = 0x80 * kOnes;
    constexpr std::uint64_t kLow7 = 0x7F * kOnes;
    const auto gather = [](std::uint64_t high) {
        return ((high >> 7) * 0x0102040810204080u) >> 56;
    };
    for (std::size_t b = 0; b < blocks; ++b, p += kBlock) {
        Masks masks{0, 0};
        for (std::size_t i = 0; i < kBlock; i += 8) {
            std::uint64_t word = 0;
            if constexpr (std::endian::native == std::endian::little) {
                std::memcpy(&word, p + i, 8);
            } else {
                for (std::size_t k = 0; k < 8; ++k)
                    word |= std::uint64_t{p[i + k]} << (8 * k);
            }
            const std::uint64_t stop = word ^ ('.' * kOnes);
            const std::uint64_t isStop = ~(((stop & kLow7) + kLow7) | stop) & kHigh;
            // With the high bit forced on, subtracting never borrows across bytes.
            const std::uint64_t atLeast0 = ((word | kHigh) - '0' * kOnes) & kHigh;
            const std::uint64_t atLeastColon = ((word | kHigh) - ':' * kOnes) & kHigh;
            const std::uint64_t isDigit = atLeast0 & ~atLeastColon & ~word & kHigh;
            masks.digits |= gather(isDigit) << i;
            masks.dots |= gather(isStop) << i;
        }
        out[b] = masks;
    }
}

#if defined(VELMORA_X86)
void ClassifySse2(const unsigned char* p, std::size_t blocks, Masks* out)
{
    const __m128i stop = _mm_set1_epi8('.');
    const __m128i zero = _mm_set1_epi8('0');
    const __m128i nine = _mm_set1_epi8(9);
    for (std::size_t b = 0; b < blocks; ++b, p += kBlock) {
        Masks masks{0, 0};
        for (std::size_t i = 0; i < kBlock; i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            const __m128i offset = _mm_sub_epi8(v, zero);
            const __m128i digit = _mm_cmpeq_epi8(_mm_max_epu8(offset, nine), nine);
            masks.digits |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(digit))}
                            << i;
            masks.dots |= std::uint64_t{static_cast<std::uint16_t>(
                              _mm_movemask_epi8(_mm_cmpeq_epi8(v, stop)))}
                          << i;
        }
        out[b] = masks;
    }
}

// Compiled for AVX2 on their own, so that nothing else of the program assumes it.
__attribute__((target("avx2"))) std::uint64_t Bits(__m256i mask)
{
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(mask));
}

__attribute__((target("avx2"))) void ClassifyAvx2(const unsigned char* p, std::size_t blocks,
                                                  Masks* out)
{
    const __m256i stop = _mm256_set1_epi8('.');
    const __m256i zero = _mm256_set1_epi8('0');
    const __m256i nine = _mm256_set1_epi8(9);
    for (std::size_t b = 0; b < blocks; ++b, p += kBlock) {
        const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
        const __m256i offsetLo = _mm256_sub_epi8(lo, zero);
        const __m256i offsetHi = _mm256_sub_epi8(hi, zero);
        const __m256i digitLo = _mm256_cmpeq_epi8(_mm256_max_epu8(offsetLo, nine), nine);
        const __m256i digitHi = _mm256_cmpeq_epi8(_mm256_max_epu8(offsetHi, nine), nine);
        out[b].digits = Bits(digitLo) | (Bits(digitHi) << 32);
        out[b].dots = Bits(_mm256_cmpeq_epi8(lo, stop)) | (Bits(_mm256_cmpeq_epi8(hi, stop)) << 32);
    }
}
#endif

// --- Choosing the level ----------------------------------------------------------

constexpr int kUnset = -1;
std::atomic<int> g_level{kUnset};

ByteScanLevel Clamp(ByteScanLevel level)
{
    return std::min(level, BestByteScanLevel());
}

ByteScanLevel LevelFromEnvironment()
{
    const char* chosen = std::getenv("VELMORA_BYTE_SCAN");
    if (chosen != nullptr) {
        if (std::strcmp(chosen, "scalar") == 0)
            return ByteScanLevel::Scalar;
        if (std::strcmp(chosen, "sse2") == 0)
            return Clamp(ByteScanLevel::Sse2);
        if (std::strcmp(chosen, "avx2") == 0)
            return Clamp(ByteScanLevel::Avx2);
    }
    return BestByteScanLevel();
}

ClassifyBlocks Classifier(ByteScanLevel level)
{
#if defined(VELMORA_X86)
    switch (level) {
    case ByteScanLevel::Avx2:
        return ClassifyAvx2;
    case ByteScanLevel::Sse2:
        return ClassifySse2;
    case ByteScanLevel::Scalar:
        break;
    }
#else
    (void)level;
#endif
    return ClassifyScalar;
}

// The full stops of a block that may follow the first number of a match:
// a digit before, and then "1-3 digits . 1-3 digits . digit". The masks of
// the next block serve the look ahead, which reaches 11 bytes. Nothing here
// checks values, runs that go on or word boundaries; MatchAt decides.
inline std::uint64_t Candidates(const Masks& here, const Masks& next, std::uint64_t digitLeft)
{
    // Bit i of the result is bit i + k of the two blocks in a row.
    const auto ahead = [](std::uint64_t x, std::uint64_t xNext, int k) {
        return (x >> k) | (xNext << (64 - k));
    };
    const std::uint64_t d = here.digits;
    const std::uint64_t dn = next.digits;
    // Most blocks of a log have no full stop between two digits: those need
    // none of the look ahead below.
    const std::uint64_t between = here.dots & ((d << 1) | digitLeft) & ahead(d, dn, 1);
    if (between == 0)
        return 0;
    // Where one to three digits start that a position of `to` follows. For
    // the next block the bytes after it count as none of these; only its
    // low bits are used, which that does not touch.
    const auto lead = [&](std::uint64_t to, std::uint64_t toNext, std::uint64_t& leadNext) {
        leadNext =
            dn & ((toNext >> 1) | ((dn >> 1) & ((toNext >> 2) | ((dn >> 2) & (toNext >> 3)))));
        return d & (ahead(to, toNext, 1) |
                    (ahead(d, dn, 1) &
                     (ahead(to, toNext, 2) | (ahead(d, dn, 2) & ahead(to, toNext, 3)))));
    };
    const std::uint64_t lastStop = here.dots & ahead(d, dn, 1);
    const std::uint64_t lastStopNext = next.dots & (dn >> 1);
    std::uint64_t thirdNext = 0;
    const std::uint64_t third = lead(lastStop, lastStopNext, thirdNext);
    const std::uint64_t secondStop = here.dots & ahead(third, thirdNext, 1);
    const std::uint64_t secondStopNext = next.dots & (thirdNext >> 1);
    std::uint64_t secondNext = 0;
    const std::uint64_t second = lead(secondStop, secondStopNext, secondNext);
    return between & ahead(second, secondNext, 1);
}

// The bits of a block at `at` for full stops after `position`.
std::uint64_t After(std::size_t position, std::size_t at)
{
    if (position < at)
        return ~std::uint64_t{0};
    const std::size_t skip = position - at + 1;
    return skip >= 64 ? 0 : ~std::uint64_t{0} << skip;
}

// --- Deciding a candidate ----------------------------------------------------------

// The match of the strict pattern that starts at `first`, where a run of one to
// three digits and then a full stop stand and no word byte before: its end,
// with its key, or 0. Each number must take its whole run of digits (a full
// stop or, after the last, a non-word byte must follow), so the pattern's
// alternatives come down to one to three digits of value at most 255.
std::size_t MatchAt(const unsigned char* p, std::size_t n, std::size_t first, AddressKey& key)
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
        while (i < n && i - digits < 4 && IsDigit(p[i])) {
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
// MatchAt without branches on the bytes, for a full stop with 4 bytes before it
// and 27 after it in the span: the 32 bytes from dot - 4 are classified at
// once (bit i for the byte at dot - 4 + i) and the numbers found in the masks.
// SSE2, which every x86-64 processor has.
struct Window {
    std::uint32_t digits;
    std::uint32_t dots;
    std::uint32_t word;
    std::uint32_t above2; // greater than '2', and so on, for the values
    std::uint32_t is2;
    std::uint32_t above5;
    std::uint32_t is5;
};

Window ClassifyWindow(const unsigned char* w)
{
    Window m{};
    for (int half = 0; half < 2; ++half) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + 16 * half));
        const auto bits = [&](__m128i mask) {
            return static_cast<std::uint32_t>(_mm_movemask_epi8(mask)) << (16 * half);
        };
        const auto inRange = [](__m128i x, char low, char count) {
            const __m128i last = _mm_set1_epi8(static_cast<char>(count - 1));
            const __m128i offset = _mm_sub_epi8(x, _mm_set1_epi8(low));
            return _mm_cmpeq_epi8(_mm_max_epu8(offset, last), last);
        };
        const __m128i digit = inRange(v, '0', 10);
        const __m128i letter = inRange(_mm_or_si128(v, _mm_set1_epi8(0x20)), 'a', 26);
        const __m128i underscore = _mm_cmpeq_epi8(v, _mm_set1_epi8('_'));
        m.digits |= bits(digit);
        m.dots |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('.')));
        m.word |= bits(_mm_or_si128(digit, _mm_or_si128(letter, underscore)));
        // Signed compares: every byte they matter for is an ASCII digit.
        m.above2 |= bits(_mm_cmpgt_epi8(v, _mm_set1_epi8('2')));
        m.is2 |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('2')));
        m.above5 |= bits(_mm_cmpgt_epi8(v, _mm_set1_epi8('5')));
        m.is5 |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('5')));
    }
    return m;
}

// The key of the len (at most 15) characters from p, with 16 bytes readable:
// nibbles as PackAddress makes them, two to a byte, first character highest.
AddressKey PackFast(const unsigned char* p, unsigned len)
{
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // '0'..'9' -> 1..10, '.' (one below '0' - 1) -> 11; bytes after the match
    // become anything up to 11 and are shifted out.
    const __m128i nibbles = _mm_min_epu8(_mm_sub_epi8(v, _mm_set1_epi8(0x2F)), _mm_set1_epi8(11));
    const __m128i pairs =
        _mm_or_si128(_mm_slli_epi16(_mm_and_si128(nibbles, _mm_set1_epi16(0xFF)), 4),
                     _mm_srli_epi16(nibbles, 8));
    const auto packed =
        static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_packus_epi16(pairs, pairs)));
    return __builtin_bswap64(packed) >> (4 * (16 - len));
}

// The end of the match whose first full stop is at dot, its first byte and
// key; 0 when none is there.
std::size_t MatchFast(const unsigned char* p, std::size_t dot, std::size_t& first, AddressKey& key)
{
    const Window m = ClassifyWindow(p + dot - 4);
    const std::uint32_t before = ~m.digits & 0xFu;
    if (before == 0)
        return 0; // four digits or more before the full stop
    const unsigned h = 31 - static_cast<unsigned>(std::countl_zero(before));
    if ((m.word >> h) & 1u)
        return 0; // a letter or an underscore before the first number
    const unsigned f = h + 1;
    const unsigned s2 = static_cast<unsigned>(std::countr_zero(m.dots & ~0x1Fu));
    if (s2 < 6 || s2 > 8)
        return 0;
    const unsigned s3 = static_cast<unsigned>(std::countr_zero(m.dots & (~0u << (s2 + 1))));
    if (s3 < s2 + 2 || s3 > s2 + 4)
        return 0;
    const unsigned e = static_cast<unsigned>(std::countr_zero(~m.digits & (~0u << (s3 + 1))));
    if (e < s3 + 2 || e > s3 + 4 || ((m.word >> e) & 1u))
        return 0;
    const std::uint32_t span = (~0u << f) & ~(~0u << e);
    if (((m.digits | m.dots) & span) != span)
        return 0;
    // A number of three digits above 255 starts at a bit of tooBig.
    const std::uint32_t tooBig =
        m.above2 | (m.is2 & ((m.above5 >> 1) | ((m.is5 >> 1) & (m.above5 >> 2))));
    const std::uint32_t threeDigits = (std::uint32_t{f == 1} << 1) | (std::uint32_t{s2 == 8} << 5) |
                                      (std::uint32_t{s3 - s2 == 4} << (s2 + 1)) |
                                      (std::uint32_t{e - s3 == 4} << (s3 + 1));
    if ((tooBig & threeDigits) != 0)
        return 0;
    first = dot - 4 + f;
    key = PackFast(p + first, e - f);
    return dot - 4 + e;
}
#endif

template <bool kFast>
std::size_t ScanSpan(const unsigned char* p, std::size_t n, int before, bool moreFollows,
                     std::vector<AddressKey>& keys, std::vector<std::uint64_t>* begins)
{
    // Matches starting before finalBefore do not depend on bytes after the span.
    const std::size_t finalBefore = !moreFollows ? n : n > kWindow ? n - kWindow : 0;
    const ClassifyBlocks classify = Classifier(CurrentByteScanLevel());
    const std::uint64_t digitBefore =
        before != kTextStart && IsDigit(static_cast<unsigned>(before));
    std::size_t position = 0; // the next match starts here or later

    // One block more than a batch, for the look ahead of its last block.
    Masks masks[kBatchBlocks + 1];
    for (std::size_t base = 0; base < n; base += kBatchBlocks * kBlock) {
        const std::size_t count = std::min(kBatchBlocks, (n - base + kBlock - 1) / kBlock);
        const std::size_t whole = std::min(count + 1, (n - base) / kBlock);
        classify(p + base, whole, masks);
        for (std::size_t b = whole; b <= count; ++b)
            masks[b] = Masks{0, 0};
        if (whole <= count && base + whole * kBlock < n) {
            // The last bytes, padded with zeros, which are neither digits nor full stops.
            unsigned char padded[kBlock] = {};
            const std::size_t from = base + whole * kBlock;
            std::memcpy(padded, p + from, n - from);
            classify(padded, 1, masks + whole);
        }
        for (std::size_t b = 0; b < count; ++b) {
            const std::size_t at = base + b * kBlock;
            const std::uint64_t digitLeft = at == 0 ? digitBefore : IsDigit(p[at - 1]);
            std::uint64_t candidates = Candidates(masks[b], masks[b + 1], digitLeft);
            for (; (candidates &= After(position, at)) != 0; candidates &= candidates - 1) {
                const std::size_t dot = at + static_cast<std::size_t>(std::countr_zero(candidates));
                std::size_t first = 0;
                AddressKey key = 0;
                std::size_t end = 0;
                bool decided = false;
#if defined(VELMORA_X86)
                if constexpr (kFast) {
                    // Far from both ends of the span; so first < finalBefore.
                    if (dot >= 4 && n - dot >= 28) {
                        end = MatchFast(p, dot, first, key);
                        decided = true;
                    }
                }
#endif
                if (!decided) {
                    // A match starts where the run of digits before its first
                    // full stop starts, since \b forbids a digit before it; a
                    // run of four digits or more cannot be a first number.
                    // first > position: the byte at position ends the last
                    // match and is no digit.
                    first = dot - 1;
                    while (first > 0 && dot - first < 4 && IsDigit(p[first - 1]))
                        --first;
                    if (first >= finalBefore)
                        return std::max(position, finalBefore);
                    if (dot - first == 4)
                        continue;
                    const int left = first > 0 ? p[first - 1] : before;
                    if (left != kTextStart && IsWordByte(static_cast<unsigned>(left)))
                        continue;
                    end = MatchAt(p, n, first, key);
                }
                if (end == 0)
                    continue;
                keys.push_back(key);
                if (begins != nullptr)
                    begins->push_back(first);
                position = end;
            }
        }
    }
    return std::max(position, finalBefore);
}

} // namespace

ByteScanLevel BestByteScanLevel()
{
#if defined(VELMORA_X86)
    static const ByteScanLevel best =
        __builtin_cpu_supports("avx2") ? ByteScanLevel::Avx2 : ByteScanLevel::Sse2;
    return best;
#else
    return ByteScanLevel::Scalar;
#endif
}

ByteScanLevel SetByteScanLevel(ByteScanLevel level)
{
    const ByteScanLevel used = Clamp(level);
    g_level.store(static_cast<int>(used), std::memory_order_relaxed);
    return used;
}

ByteScanLevel CurrentByteScanLevel()
{
    int level = g_level.load(std::memory_order_relaxed);
    if (level == kUnset) {
        // Threads racing here all compute the same value.
        level = static_cast<int>(LevelFromEnvironment());
        g_level.store(level, std::memory_order_relaxed);
    }
    return static_cast<ByteScanLevel>(level);
}

std::size_t ScanStrictBytes(std::string_view span, int before, bool moreFollows,
                            std::vector<AddressKey>& keys, std::vector<std::uint64_t>* begins)
{
    const auto p = reinterpret_cast<const unsigned char*>(span.data());
    if (CurrentByteScanLevel() == ByteScanLevel::Scalar)
        return ScanSpan<false>(p, span.size(), before, moreFollows, keys, begins);
    return ScanSpan<true>(p, span.size(), before, moreFollows, keys, begins);
}

// --- StrictByteStream ----------------------------------------------------------------

void StrictByteStream::Scan(std::string_view span, int before, bool moreFollows, std::uint64_t base,
                            std::vector<AddressKey>& keys, std::vector<std::uint64_t>* begins,
                            std::size_t& resume)
{
    const std::size_t reported = begins != nullptr ? begins->size() : 0;
    resume = ScanStrictBytes(span, before, moreFollows, keys, begins);
    if (begins != nullptr) {
        for (std::size_t i = reported; i < begins->size(); ++i)
            (*begins)[i] += base;
    }
}

void StrictByteStream::Feed(std::string_view piece, bool last, std::vector<AddressKey>& keys,
                            std::vector<std::uint64_t>* begins)
{
    // A piece longer than this is scanned where it lies, after the seam of the
    // tail and its first bytes has been scanned in a copy.
    constexpr std::size_t kSeam = 2 * kWindow + 2;
    std::string_view rest = m_tail;
    int before = m_before;
    std::size_t resume = 0;
    if (m_tail.size() + piece.size() <= 2 * kSeam) {
        m_tail.append(piece);
        rest = m_tail;
        Scan(rest, before, !last, m_base, keys, begins, resume);
    } else {
        // The seam's resume point lies at least kSeam - kWindow bytes into the
        // piece, so the rest of the piece has its own byte before it.
        const std::size_t tailSize = m_tail.size();
        m_tail.append(piece.substr(0, kSeam));
        std::size_t seamResume = 0;
        Scan(m_tail, before, true, m_base, keys, begins, seamResume);
        const std::size_t from = seamResume - tailSize;
        m_base += seamResume;
        rest = piece.substr(from);
        before = static_cast<unsigned char>(piece[from - 1]);
        Scan(rest, before, !last, m_base, keys, begins, resume);
    }
    if (last) {
        Reset();
        return;
    }
    m_before = resume > 0 ? static_cast<unsigned char>(rest[resume - 1]) : before;
    m_base += resume;
    // rest may view m_tail itself.
    m_tail = std::string(rest.substr(resume));
}

} // namespace core
