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

// --- Classifying the bytes -------------------------------------------------------
//
// The scan classifies the text 64 bytes at a time into masks, bit i for byte
// i of the block, and finds the starts of matches in the masks alone.

constexpr std::size_t kBlock = 64;
constexpr std::size_t kBatchBlocks = 64; // blocks classified per call
// A block's classification reads the two bytes after it, for the values.
constexpr std::size_t kReach = kBlock + 2;

struct Masks {
    std::uint64_t digits;
    std::uint64_t dots;
    std::uint64_t nonWord; // neither a letter nor a digit nor an underscore
    // Three digits from here stand for more than 255. A classifier may leave
    // it empty when each match is checked on its own afterwards.
    std::uint64_t above255;
};

// What lies after the end of the text: no digits, no full stops, no word bytes.
constexpr Masks kBeyond{0, 0, ~std::uint64_t{0}, 0};

// The masks of a batch of blocks and of the block after it, one array for each
// kind, so that the classifiers store plain words.
struct BatchMasks {
    std::uint64_t digits[kBatchBlocks + 1];
    std::uint64_t dots[kBatchBlocks + 1];
    std::uint64_t nonWord[kBatchBlocks + 1];
    std::uint64_t above255[kBatchBlocks + 1];

    void Set(std::size_t b, const Masks& m)
    {
        digits[b] = m.digits;
        dots[b] = m.dots;
        nonWord[b] = m.nonWord;
        above255[b] = m.above255;
    }
    Masks At(std::size_t b) const { return Masks{digits[b], dots[b], nonWord[b], above255[b]}; }
};

// Classifies the blocks from p into out from block `to` on.
using ClassifyBlocks = void (*)(const unsigned char* p, std::size_t blocks, BatchMasks& out,
                                std::size_t to);

// Eight bytes at a time in a 64-bit word: each test leaves the high bit of a
// byte set, exactly for the bytes it holds for, and the eight high bits are
// gathered into one byte of the mask. The values are left to MatchAt.
void ClassifyScalar(const unsigned char* p, std::size_t blocks, BatchMasks& out, std::size_t to)
{
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kHigh = 0x80 * kOnes;
    constexpr std::uint64_t kLow7 = 0x7F * kOnes;
    const auto gather = [](std::uint64_t high) {
        return ((high >> 7) * 0x0102040810204080u) >> 56;
    };
    // With the high bit forced on, subtracting never borrows across bytes;
    // the test holds for the ASCII bytes from `low` below `end`.
    const auto inRange = [](std::uint64_t word, unsigned low, unsigned end) {
        const std::uint64_t atLeastLow = ((word | kHigh) - low * kOnes) & kHigh;
        const std::uint64_t atLeastEnd = ((word | kHigh) - end * kOnes) & kHigh;
        return atLeastLow & ~atLeastEnd & ~word & kHigh;
    };
    const auto equal = [](std::uint64_t word, unsigned c) {
        const std::uint64_t x = word ^ (c * kOnes);
        return ~(((x & kLow7) + kLow7) | x) & kHigh;
    };
    for (std::size_t b = 0; b < blocks; ++b, p += kBlock) {
        Masks masks{0, 0, 0, 0};
        for (std::size_t i = 0; i < kBlock; i += 8) {
            std::uint64_t word = 0;
            if constexpr (std::endian::native == std::endian::little) {
                std::memcpy(&word, p + i, 8);
            } else {
                for (std::size_t k = 0; k < 8; ++k)
                    word |= std::uint64_t{p[i + k]} << (8 * k);
            }
            const std::uint64_t isDigit = inRange(word, '0', ':');
            const std::uint64_t isWord =
                isDigit | inRange(word | (0x20 * kOnes), 'a', 'z' + 1) | equal(word, '_');
            masks.digits |= gather(isDigit) << i;
            masks.dots |= gather(equal(word, '.')) << i;
            masks.nonWord |= gather(~isWord & kHigh) << i;
        }
        out.Set(to + b, masks);
    }
}

#if defined(VELMORA_X86)
// The bytes of v from low on, count of them; unsigned.
__m128i InRange(__m128i v, char low, char count)
{
    const __m128i last = _mm_set1_epi8(static_cast<char>(count - 1));
    return _mm_cmpeq_epi8(_mm_max_epu8(_mm_sub_epi8(v, _mm_set1_epi8(low)), last), last);
}

void ClassifySse2(const unsigned char* p, std::size_t blocks, BatchMasks& out, std::size_t to)
{
    for (std::size_t b = 0; b < blocks; ++b, p += kBlock) {
        Masks masks{0, 0, 0, 0};
        for (std::size_t i = 0; i < kBlock; i += 16) {
            const auto at = [&](std::size_t k) {
                return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + k));
            };
            const auto bits = [&](__m128i mask) {
                return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(mask))} << i;
            };
            const __m128i v = at(0);
            const __m128i digit = InRange(v, '0', 10);
            const __m128i word = _mm_or_si128(
                _mm_or_si128(digit, InRange(_mm_or_si128(v, _mm_set1_epi8(0x20)), 'a', 26)),
                _mm_cmpeq_epi8(v, _mm_set1_epi8('_')));
            // Signed compares: every byte they matter for is an ASCII digit.
            const auto above = [](__m128i x, char c) {
                return _mm_cmpgt_epi8(x, _mm_set1_epi8(c));
            };
            const auto is = [](__m128i x, char c) { return _mm_cmpeq_epi8(x, _mm_set1_epi8(c)); };
            const __m128i next = at(1);
            const __m128i over = _mm_or_si128(
                above(v, '2'),
                _mm_and_si128(is(v, '2'),
                              _mm_or_si128(above(next, '5'),
                                           _mm_and_si128(is(next, '5'), above(at(2), '5')))));
            masks.digits |= bits(digit);
            masks.dots |= bits(is(v, '.'));
            masks.nonWord |= bits(_mm_xor_si128(word, _mm_set1_epi8(-1)));
            masks.above255 |= bits(over);
        }
        out.Set(to + b, masks);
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
VELMORA_AVX2 __m256i Above(__m256i v, char c)
{
    return _mm256_cmpgt_epi8(v, _mm256_set1_epi8(c));
}
VELMORA_AVX2 __m256i InRange(__m256i v, char low, char count)
{
    const __m256i last = _mm256_set1_epi8(static_cast<char>(count - 1));
    return _mm256_cmpeq_epi8(_mm256_max_epu8(_mm256_sub_epi8(v, _mm256_set1_epi8(low)), last),
                             last);
}

VELMORA_AVX2 void ClassifyAvx2(const unsigned char* p, std::size_t blocks, BatchMasks& out,
                               std::size_t to)
{
    for (std::size_t b = 0; b < blocks; ++b, p += kBlock) {
        Masks masks{0, 0, 0, 0};
        for (std::size_t i = 0; i < kBlock; i += 32) {
            const __m256i v = Load(p + i);
            const __m256i next = Load(p + i + 1);
            const __m256i digit = InRange(v, '0', 10);
            const __m256i word = _mm256_or_si256(
                _mm256_or_si256(digit,
                                InRange(_mm256_or_si256(v, _mm256_set1_epi8(0x20)), 'a', 26)),
                Is(v, '_'));
            const __m256i over = _mm256_or_si256(
                Above(v, '2'),
                _mm256_and_si256(
                    Is(v, '2'),
                    _mm256_or_si256(Above(next, '5'),
                                    _mm256_and_si256(Is(next, '5'), Above(Load(p + i + 2), '5')))));
            masks.digits |= Bits(digit) << i;
            masks.dots |= Bits(Is(v, '.')) << i;
            masks.nonWord |= (Bits(word) ^ 0xFFFFFFFFu) << i;
            masks.above255 |= Bits(over) << i;
        }
        out.Set(to + b, masks);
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

// --- Finding the starts in the masks -----------------------------------------------
//
// A match is read from its end backwards: where its last number may start
// (one to three digits and a non-word byte), where the last two may (a number
// and a full stop before such a position), the last three, and all four, with
// a non-word byte before. Each number takes its whole run of digits, so the
// pattern's alternatives come down to one to three digits of value at most
// 255. A position's answer needs the masks of up to 15 bytes after it, from
// the next block, and that block's answers for its first bytes: the blocks are
// taken from last to first.

// Bit i of the result is bit i + k of the two blocks in a row.
inline std::uint64_t Ahead(std::uint64_t x, std::uint64_t next, int k)
{
    return (x >> k) | (next << (64 - k));
}

// The positions from which the last one, two and three numbers of a match follow.
struct Tails {
    std::uint64_t one;
    std::uint64_t two;
    std::uint64_t three;
};

// The starts of matches in block `m`, before the block `next` with the tails
// given, which become m's. Bit 0 of nonWordLeft: the byte before the block is
// no word byte.
inline std::uint64_t Starts(const Masks& m, const Masks& next, Tails& tails,
                            std::uint64_t nonWordLeft)
{
    const std::uint64_t one = m.digits;
    const std::uint64_t two = one & Ahead(m.digits, next.digits, 1);
    const std::uint64_t three = two & Ahead(m.digits, next.digits, 2) & ~m.above255;
    const auto followedBy = [&](std::uint64_t x, std::uint64_t xNext) {
        return (one & Ahead(x, xNext, 1)) | (two & Ahead(x, xNext, 2)) |
               (three & Ahead(x, xNext, 3));
    };
    const std::uint64_t oneStop = one & Ahead(m.dots, next.dots, 1);
    const std::uint64_t twoStop = two & Ahead(m.dots, next.dots, 2);
    const std::uint64_t threeStop = three & Ahead(m.dots, next.dots, 3);
    const auto before = [&](std::uint64_t t, std::uint64_t tNext) {
        return (oneStop & Ahead(t, tNext, 2)) | (twoStop & Ahead(t, tNext, 3)) |
               (threeStop & Ahead(t, tNext, 4));
    };
    const std::uint64_t last = followedBy(m.nonWord, next.nonWord);
    const std::uint64_t lastTwo = before(last, tails.one);
    const std::uint64_t lastThree = before(lastTwo, tails.two);
    const std::uint64_t all = before(lastThree, tails.three);
    tails = Tails{last, lastTwo, lastThree};
    return all & ((m.nonWord << 1) | nonWordLeft);
}

// --- Deciding a start ----------------------------------------------------------

// The match of the strict pattern that starts at `first`, with no word byte
// before it: its end, with its key, or 0.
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
// The length of the match that starts at p, with 16 bytes readable, and its
// key: nibbles as PackAddress makes them, first character highest. SSE2,
// which every x86-64 processor has.
unsigned MeasureAndPack(const unsigned char* p, AddressKey& key)
{
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const auto digits = static_cast<unsigned>(_mm_movemask_epi8(InRange(v, '0', 10)));
    auto dots = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('.'))));
    dots &= dots - 1;
    dots &= dots - 1;
    // The match ends at the first byte after its third full stop that is no digit.
    const unsigned third = dots & (0u - dots);
    const auto len = static_cast<unsigned>(std::countr_zero(~digits & ~((third << 1) - 1)));
    // '0'..'9' -> 1..10, '.' (one below '0' - 1) -> 11; bytes after the match
    // become anything up to 11 and are shifted out.
    const __m128i nibbles = _mm_min_epu8(_mm_sub_epi8(v, _mm_set1_epi8(0x2F)), _mm_set1_epi8(11));
    const __m128i pairs =
        _mm_or_si128(_mm_slli_epi16(_mm_and_si128(nibbles, _mm_set1_epi16(0xFF)), 4),
                     _mm_srli_epi16(nibbles, 8));
    const auto packed =
        static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_packus_epi16(pairs, pairs)));
    key = __builtin_bswap64(packed) >> (4 * (16 - len));
    return len;
}
#endif

// Most starts a batch can hold: no two starts are neighbours.
constexpr std::size_t kMaxStarts = kBatchBlocks * kBlock / 2;
// Most matches that start in a batch: each takes 7 bytes and one after.
constexpr std::size_t kMaxMatches = kBatchBlocks * kBlock / 8 + 1;

// The offsets of the set bits of `bits`, plus `offset`, written from `out`,
// which has room for one more than there are; returns their number.
inline std::size_t Flatten(std::uint64_t bits, std::uint32_t offset, std::uint32_t* out)
{
    // Blocks hold one start or none far more often than more.
    out[0] = offset + static_cast<std::uint32_t>(std::countr_zero(bits));
    std::size_t count = bits != 0;
    for (bits &= bits - 1; bits != 0; bits &= bits - 1)
        out[count++] = offset + static_cast<std::uint32_t>(std::countr_zero(bits));
    return count;
}

template <bool kFast>
std::size_t ScanSpan(const unsigned char* p, std::size_t n, int before, bool moreFollows,
                     std::vector<AddressKey>& keys, std::vector<std::uint64_t>* begins)
{
    // Matches starting before finalBefore do not depend on bytes after the span.
    const std::size_t finalBefore = !moreFollows ? n : n > kWindow ? n - kWindow : 0;
    const ClassifyBlocks classify = Classifier(CurrentByteScanLevel());
    std::size_t position = 0; // the next match starts here or later

    // One block more than a batch, for the look ahead of its last block.
    BatchMasks masks;
    std::uint32_t starts[kMaxStarts + 1];
    AddressKey found[kMaxMatches];
    std::uint64_t foundAt[kMaxMatches];
    const std::size_t blocks = (n + kBlock - 1) / kBlock;
    for (std::size_t first = 0; first < blocks; first += kBatchBlocks) {
        const std::size_t count = std::min(kBatchBlocks, blocks - first);
        const std::size_t base = first * kBlock;
        // The blocks whose classification reads no byte after the span.
        const std::size_t whole =
            n < base + kReach ? 0 : std::min(count + 1, (n - base - kReach) / kBlock + 1);
        classify(p + base, whole, masks, 0);
        for (std::size_t b = whole; b <= count; ++b) {
            const std::size_t at = base + b * kBlock;
            if (at >= n) {
                masks.Set(b, kBeyond);
                continue;
            }
            // The last bytes, padded with zeros, which are no word bytes.
            unsigned char padded[kReach] = {};
            std::memcpy(padded, p + at, std::min(kReach, n - at));
            classify(padded, 1, masks, b);
        }

        // The block after the batch only lends its first bytes, which its own
        // look ahead does not reach.
        Tails tails{0, 0, 0};
        Starts(masks.At(count), kBeyond, tails, 0);
        std::uint64_t startBits[kBatchBlocks];
        for (std::size_t b = count; b-- > 0;) {
            std::uint64_t nonWordLeft = 0;
            if (b > 0)
                nonWordLeft = masks.nonWord[b - 1] >> 63;
            else if (base > 0)
                nonWordLeft = !IsWordByte(p[base - 1]);
            else
                nonWordLeft = before == kTextStart || !IsWordByte(static_cast<unsigned>(before));
            startBits[b] = Starts(masks.At(b), masks.At(b + 1), tails, nonWordLeft);
        }
        std::size_t startCount = 0;
        for (std::size_t b = 0; b < count; ++b)
            startCount +=
                Flatten(startBits[b], static_cast<std::uint32_t>(b * kBlock), starts + startCount);

        // Leftmost first: a start inside the match before it is passed over.
        std::size_t matches = 0;
        for (std::size_t k = 0; k < startCount; ++k) {
            const std::size_t start = base + starts[k];
            AddressKey key = 0;
            std::size_t end = 0;
#if defined(VELMORA_X86)
            if (kFast && start + 16 <= n)
                end = start + MeasureAndPack(p + start, key);
            else
#endif
                end = MatchAt(p, n, start, key);
            const bool take = start >= position && start < finalBefore && end != 0;
            found[matches] = key;
            foundAt[matches] = start;
            matches += take;
            position = take ? end : position;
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
