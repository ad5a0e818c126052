#include "core/scan/ByteScanner.h"

#include <algorithm>
#include <array>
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

// IsWordByte by table, for a byte or kTextStart (no word byte).
constexpr auto kWordBytes = [] {
    std::array<bool, 257> word{};
    for (unsigned c = 0; c < 256; ++c)
        word[c + 1] = IsWordByte(c);
    return word;
}();
inline bool IsWordNeighbour(int byte)
{
    return kWordBytes[static_cast<std::size_t>(byte + 1)];
}

// --- Classifying the bytes -------------------------------------------------------
//
// The scan classifies the text in windows of 64 bytes into masks, bit i for
// byte i of the window, and finds the starts of matches in the masks alone. A
// window begins with the byte before the 48 bytes whose starts it decides, and
// holds the 15 bytes after them that decide those; so windows overlap, and
// each is decided on its own. The masks hold digits and full stops: a letter
// or an underscore next to a run of numbers is rare, so the word boundaries
// are checked at each start found, and a start found in the masks may be none.

constexpr std::size_t kWindowBytes = 64;
constexpr std::size_t kStride = 48;       // the bytes a window decides
constexpr std::size_t kBatchWindows = 64; // windows classified per call
// Bits 1 to 48 of a window: the bytes whose starts it decides.
constexpr std::uint64_t kDecided = ((std::uint64_t{1} << kStride) - 1) << 1;

// The masks of a batch of windows, one array for each kind.
struct BatchMasks {
    std::uint64_t digits[kBatchWindows];
    std::uint64_t dots[kBatchWindows];
};

// Classifies the windows at p, p + kStride and so on into out from window
// `to` on; reads kWindowBytes bytes from each.
using ClassifyWindows = void (*)(const unsigned char* p, std::size_t windows, BatchMasks& out,
                                 std::size_t to);

// Eight bytes at a time in a 64-bit word: each test leaves the high bit of a
// byte set, exactly for the bytes it holds for, and the eight high bits are
// gathered into one byte of the mask.
void ClassifyScalar(const unsigned char* p, std::size_t windows, BatchMasks& out, std::size_t to)
{
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kHigh = 0x80 * kOnes;
    constexpr std::uint64_t kLow7 = 0x7F * kOnes;
    const auto gather = [](std::uint64_t high) {
        return ((high >> 7) * 0x0102040810204080u) >> 56;
    };
    const auto equal = [](std::uint64_t word, unsigned c) {
        const std::uint64_t x = word ^ (c * kOnes);
        return ~(((x & kLow7) + kLow7) | x) & kHigh;
    };
    for (std::size_t w = to; w < to + windows; ++w, p += kStride) {
        std::uint64_t digits = 0;
        std::uint64_t dots = 0;
        for (std::size_t i = 0; i < kWindowBytes; i += 8) {
            std::uint64_t word = 0;
            if constexpr (std::endian::native == std::endian::little) {
                std::memcpy(&word, p + i, 8);
            } else {
                for (std::size_t k = 0; k < 8; ++k)
                    word |= std::uint64_t{p[i + k]} << (8 * k);
            }
            // With the high bit forced on, subtracting never borrows across bytes.
            const std::uint64_t atLeast0 = ((word | kHigh) - '0' * kOnes) & kHigh;
            const std::uint64_t atLeastColon = ((word | kHigh) - ':' * kOnes) & kHigh;
            const std::uint64_t isDigit = atLeast0 & ~atLeastColon & ~word & kHigh;
            digits |= gather(isDigit) << i;
            dots |= gather(equal(word, '.')) << i;
        }
        out.digits[w] = digits;
        out.dots[w] = dots;
    }
}

#if defined(VELMORA_X86)
// The bytes of v from low on, count of them; unsigned.
__m128i InRange(__m128i v, char low, char count)
{
    const __m128i last = _mm_set1_epi8(static_cast<char>(count - 1));
    return _mm_cmpeq_epi8(_mm_max_epu8(_mm_sub_epi8(v, _mm_set1_epi8(low)), last), last);
}

void ClassifySse2(const unsigned char* p, std::size_t windows, BatchMasks& out, std::size_t to)
{
    for (std::size_t w = to; w < to + windows; ++w, p += kStride) {
        std::uint64_t digits = 0;
        std::uint64_t dots = 0;
        for (std::size_t i = 0; i < kWindowBytes; i += 16) {
            const auto bits = [&](__m128i mask) {
                return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(mask))} << i;
            };
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            digits |= bits(InRange(v, '0', 10));
            dots |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('.')));
        }
        out.digits[w] = digits;
        out.dots[w] = dots;
    }
}

// Compiled for AVX2 on their own, so that nothing else of the program assumes
// it; the same tests as ClassifySse2, 32 bytes at a time.
#define VELMORA_AVX2 __attribute__((target("avx2")))

VELMORA_AVX2 std::uint64_t Bits(__m256i mask)
{
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(mask));
}
VELMORA_AVX2 __m256i Load(const unsigned char* p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
VELMORA_AVX2 __m256i Is(__m256i v, char c)
{
    return _mm256_cmpeq_epi8(v, _mm256_set1_epi8(c));
}
VELMORA_AVX2 __m256i InRange(__m256i v, char low, char count)
{
    const __m256i last = _mm256_set1_epi8(static_cast<char>(count - 1));
    return _mm256_cmpeq_epi8(_mm256_max_epu8(_mm256_sub_epi8(v, _mm256_set1_epi8(low)), last),
                             last);
}

VELMORA_AVX2 void ClassifyAvx2(const unsigned char* p, std::size_t windows, BatchMasks& out,
                               std::size_t to)
{
    for (std::size_t w = to; w < to + windows; ++w, p += kStride) {
        std::uint64_t digits = 0;
        std::uint64_t dots = 0;
        for (std::size_t i = 0; i < kWindowBytes; i += 32) {
            const __m256i v = Load(p + i);
            digits |= Bits(InRange(v, '0', 10)) << i;
            dots |= Bits(Is(v, '.')) << i;
        }
        out.digits[w] = digits;
        out.dots[w] = dots;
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

// --- Finding the starts in the masks -----------------------------------------------
//
// A match is read from its end backwards: where its last number may start
// (one to three digits and no digit after), where the last two may (a number
// and a full stop before such a position), the last three, and all four, with
// no digit before. Each number takes its whole run of digits, so the
// pattern's alternatives come down to one to three digits of value at most
// 255; the values and the word boundaries are left to the check of each
// start, which is cheaper than masks for them. The windows are independent of
// each other, so V holds as many of them as fit: one in a std::uint64_t, two
// or four in a vector of the compiler's.

template <typename V>
[[gnu::always_inline]] inline void FindStarts(const BatchMasks& m, std::uint64_t* starts)
{
    static_assert(kBatchWindows * sizeof(std::uint64_t) % sizeof(V) == 0);
    for (std::size_t w = 0; w < kBatchWindows; w += sizeof(V) / sizeof(std::uint64_t)) {
        V digits;
        V dots;
        std::memcpy(&digits, m.digits + w, sizeof(V));
        std::memcpy(&dots, m.dots + w, sizeof(V));
        const V nonDigit = ~digits;
        // Bit i: a number of one, two, three digits starts at byte i.
        const V one = digits;
        const V two = one & (digits >> 1);
        const V three = two & (digits >> 2);
        const V oneStop = one & (dots >> 1);
        const V twoStop = two & (dots >> 2);
        const V threeStop = three & (dots >> 3);
        V tail = (one & (nonDigit >> 1)) | (two & (nonDigit >> 2)) | (three & (nonDigit >> 3));
        for (int numbers = 1; numbers < 4; ++numbers)
            tail = (oneStop & (tail >> 2)) | (twoStop & (tail >> 3)) | (threeStop & (tail >> 4));
        const V found = tail & (nonDigit << 1) & kDecided;
        std::memcpy(starts + w, &found, sizeof(V));
    }
}

using FindBatchStarts = void (*)(const BatchMasks& m, std::uint64_t* starts);

void FindStartsScalar(const BatchMasks& m, std::uint64_t* starts)
{
    FindStarts<std::uint64_t>(m, starts);
}

#if defined(VELMORA_X86)
using TwoWindows = std::uint64_t __attribute__((vector_size(16)));
using FourWindows = std::uint64_t __attribute__((vector_size(32)));

void FindStartsSse2(const BatchMasks& m, std::uint64_t* starts)
{
    FindStarts<TwoWindows>(m, starts);
}

VELMORA_AVX2 void FindStartsAvx2(const BatchMasks& m, std::uint64_t* starts)
{
    FindStarts<FourWindows>(m, starts);
}
#endif

// What a scan at a level uses.
struct LevelScan {
    ClassifyWindows classify;
    FindBatchStarts findStarts;
};

LevelScan ScanOf(ByteScanLevel level)
{
#if defined(VELMORA_X86)
    switch (level) {
    case ByteScanLevel::Avx2:
        return {ClassifyAvx2, FindStartsAvx2};
    case ByteScanLevel::Sse2:
        return {ClassifySse2, FindStartsSse2};
    case ByteScanLevel::Scalar:
        break;
    }
#else
    (void)level;
#endif
    return {ClassifyScalar, FindStartsScalar};
}

// --- Deciding a start ----------------------------------------------------------

// The match of the strict pattern that starts at `first` if the byte before
// it is no word byte: its end, with its key, or 0.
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
// MatchAt for a start found in the masks, with 16 bytes readable from it,
// without branches: its four numbers and full stops are there, and what is
// left to check is the values and the byte after. SSE2, which every x86-64
// processor has.
std::size_t CheckStart(const unsigned char* p, std::size_t start, AddressKey& key)
{
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + start));
    const auto digits = static_cast<unsigned>(_mm_movemask_epi8(InRange(v, '0', 10)));
    auto dots = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('.'))));
    dots &= dots - 1;
    dots &= dots - 1;
    // The match ends at the first byte after its third full stop that is no digit.
    const unsigned third = dots & (0u - dots);
    const auto len = static_cast<unsigned>(std::countr_zero(~digits & ~((third << 1) - 1)));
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

// Most matches that start in a batch: each takes 7 bytes and one after.
constexpr std::size_t kMaxMatches = kBatchWindows * kStride / 8 + 1;

template <bool kFast>
std::size_t ScanSpan(const unsigned char* p, std::size_t n, int before, bool moreFollows,
                     std::vector<AddressKey>& keys, std::vector<std::uint64_t>* begins)
{
    // Matches starting before finalBefore do not depend on bytes after the span.
    const std::size_t finalBefore = !moreFollows ? n : n > kWindow ? n - kWindow : 0;
    const LevelScan level = ScanOf(CurrentByteScanLevel());
    std::size_t position = 0; // the next match starts here or later

    BatchMasks masks;
    std::uint64_t startBits[kBatchWindows];
    AddressKey found[kMaxMatches];
    std::uint64_t foundAt[kMaxMatches];
    const std::size_t windows = (n + kStride - 1) / kStride;
    for (std::size_t first = 0; first < windows; first += kBatchWindows) {
        const std::size_t count = std::min(kBatchWindows, windows - first);
        const std::size_t base = first * kStride; // the first byte the batch decides
        // Window w reads from base + w * kStride - 1: in place where it reads
        // only bytes of the span, otherwise from a copy padded with zeros,
        // neither digits nor full stops. The first window's copy has a zero
        // for the byte before the span, which each start checks on its own.
        const std::size_t from = base == 0 ? 1 : 0;
        const std::size_t to =
            n + 1 < base + kWindowBytes
                ? from
                : std::max(from, std::min(count, (n + 1 - base - kWindowBytes) / kStride + 1));
        if (to > from)
            level.classify(p + base + from * kStride - 1, to - from, masks, from);
        const auto classifyPadded = [&](std::size_t w) {
            unsigned char padded[kWindowBytes] = {};
            const std::size_t at = base + w * kStride;
            if (w >= count) {
                // Past the text: nothing to find, but the masks are read.
            } else if (at == 0) {
                std::memcpy(padded + 1, p, std::min(kWindowBytes - 1, n));
            } else {
                std::memcpy(padded, p + at - 1, std::min(kWindowBytes, n + 1 - at));
            }
            level.classify(padded, 1, masks, w);
        };
        for (std::size_t w = 0; w < from; ++w)
            classifyPadded(w);
        for (std::size_t w = to; w < kBatchWindows; ++w)
            classifyPadded(w);
        level.findStarts(masks, startBits);
        std::uint64_t nonEmpty = 0;
        for (std::size_t w = 0; w < count; ++w)
            nonEmpty |= std::uint64_t{startBits[w] != 0} << w;

        // Leftmost first: a start inside the match before it is passed over.
        std::size_t matches = 0;
        for (; nonEmpty != 0; nonEmpty &= nonEmpty - 1) {
            const std::size_t w = static_cast<std::size_t>(std::countr_zero(nonEmpty));
            for (std::uint64_t bits = startBits[w]; bits != 0; bits &= bits - 1) {
                // Bit i of a window is the byte i - 1 of those it decides.
                const std::size_t start =
                    base + w * kStride + static_cast<std::size_t>(std::countr_zero(bits)) - 1;
                AddressKey key = 0;
                std::size_t end = 0;
#if defined(VELMORA_X86)
                if (kFast && start + 16 <= n)
                    end = CheckStart(p, start, key);
                else
#endif
                    end = MatchAt(p, n, start, key);
                const bool wordBefore = IsWordNeighbour(start > 0 ? p[start - 1] : before);
                const bool take =
                    start >= position && start < finalBefore && end != 0 && !wordBefore;
                found[matches] = key;
                foundAt[matches] = start;
                matches += take;
                position = take ? end : position;
            }
        }
        keys.insert(keys.end(), found, found + matches);
        if (begins != nullptr)
            begins->insert(begins->end(), foundAt, foundAt + matches);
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
