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

std::size_t ScanSpan(const unsigned char* p, std::size_t n, int before, bool moreFollows,
                     std::vector<AddressKey>& keys, std::vector<std::uint64_t>* begins)
{
    // Matches starting before finalBefore do not depend on bytes after the span.
    const std::size_t finalBefore = !moreFollows ? n : n > kWindow ? n - kWindow : 0;
    const ClassifyBlocks classify = Classifier(CurrentByteScanLevel());
    const std::uint64_t digitBefore =
        before != kTextStart && IsDigit(static_cast<unsigned>(before));
    std::size_t position = 0; // the next match starts here or later

    Masks masks[kBatchBlocks];
    for (std::size_t base = 0; base < n; base += kBatchBlocks * kBlock) {
        std::size_t count = std::min(kBatchBlocks, (n - base) / kBlock);
        classify(p + base, count, masks);
        if (count < kBatchBlocks && base + count * kBlock < n) {
            // The last bytes, padded with zeros, which are neither digits nor full stops.
            unsigned char padded[kBlock] = {};
            const std::size_t from = base + count * kBlock;
            std::memcpy(padded, p + from, n - from);
            classify(padded, 1, masks + count);
            ++count;
        }
        for (std::size_t b = 0; b < count; ++b) {
            const std::size_t at = base + b * kBlock;
            const std::uint64_t digitLeft = at == 0 ? digitBefore : IsDigit(p[at - 1]);
            const std::uint64_t digitRight = at + kBlock < n && IsDigit(p[at + kBlock]);
            const std::uint64_t digits = masks[b].digits;
            std::uint64_t candidates =
                masks[b].dots & ((digits << 1) | digitLeft) & ((digits >> 1) | (digitRight << 63));
            for (; candidates != 0; candidates &= candidates - 1) {
                const std::size_t dot = at + static_cast<std::size_t>(std::countr_zero(candidates));
                if (dot <= position)
                    continue; // inside the last match
                // A match starts where the run of digits before its first full
                // stop starts, since \b forbids a digit before it; a run of four
                // digits or more cannot be a first number.
                std::size_t first = dot - 1;
                while (first > 0 && dot - first < 4 && IsDigit(p[first - 1]))
                    --first;
                if (first >= finalBefore)
                    return std::max(position, finalBefore);
                // first > position here: the byte at position ends the last
                // match and is no digit.
                if (dot - first == 4)
                    continue;
                const int left = first > 0 ? p[first - 1] : before;
                if (left != kTextStart && IsWordByte(static_cast<unsigned>(left)))
                    continue;
                AddressKey key = 0;
                const std::size_t end = MatchAt(p, n, first, key);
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
    return ScanSpan(reinterpret_cast<const unsigned char*>(span.data()), span.size(), before,
                    moreFollows, keys, begins);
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
        m_tail.clear();
        m_before = kTextStart;
        m_base = 0;
        return;
    }
    m_before = resume > 0 ? static_cast<unsigned char>(rest[resume - 1]) : before;
    m_base += resume;
    // rest may view m_tail itself.
    m_tail = std::string(rest.substr(resume));
}

} // namespace core
