#include "core/scan/ByteScanCandidates.h"

#include "core/scan/SimdTarget.h"

#include <bit>
#include <cstring>

namespace core::detail {

// --- Classifying the bytes -------------------------------------------------------

// Eight bytes at a time in a 64-bit word: each test leaves the high bit of a
// byte set, exactly for the bytes it holds for, and the eight high bits are
// gathered into one byte of the mask.
void ClassifyScalar(const unsigned char* p, std::size_t blocks, BatchMasks& out, std::size_t to)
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
    for (std::size_t b = to; b < to + blocks; ++b, p += kBlockBytes) {
        std::uint64_t digits = 0;
        std::uint64_t dots = 0;
        for (std::size_t i = 0; i < kBlockBytes; i += 8) {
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
        out.digits[b] = digits;
        out.dots[b] = dots;
    }
}

#if defined(VELMORA_X86)
namespace {

// The bytes of v from low on, count of them; unsigned.
__m128i InRange(__m128i v, char low, char count)
{
    const __m128i last = _mm_set1_epi8(static_cast<char>(count - 1));
    return _mm_cmpeq_epi8(_mm_max_epu8(_mm_sub_epi8(v, _mm_set1_epi8(low)), last), last);
}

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

} // namespace

void ClassifySse2(const unsigned char* p, std::size_t blocks, BatchMasks& out, std::size_t to)
{
    for (std::size_t b = to; b < to + blocks; ++b, p += kBlockBytes) {
        std::uint64_t digits = 0;
        std::uint64_t dots = 0;
        for (std::size_t i = 0; i < kBlockBytes; i += 16) {
            const auto bits = [&](__m128i mask) {
                return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(mask))} << i;
            };
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            digits |= bits(InRange(v, '0', 10));
            dots |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('.')));
        }
        out.digits[b] = digits;
        out.dots[b] = dots;
    }
}

// The same tests as ClassifySse2, 32 bytes at a time.
VELMORA_AVX2 void ClassifyAvx2(const unsigned char* p, std::size_t blocks, BatchMasks& out,
                               std::size_t to)
{
    for (std::size_t b = to; b < to + blocks; ++b, p += kBlockBytes) {
        std::uint64_t digits = 0;
        std::uint64_t dots = 0;
        for (std::size_t i = 0; i < kBlockBytes; i += 32) {
            const __m256i v = Load(p + i);
            digits |= Bits(InRange(v, '0', 10)) << i;
            dots |= Bits(Is(v, '.')) << i;
        }
        out.digits[b] = digits;
        out.dots[b] = dots;
    }
}
#endif

// --- Finding the starts in the masks -----------------------------------------------
//
// A window is put together from two blocks by shifts alone: every fourth
// window begins at the same bit of its block (63, 47, 31, 15), so four
// windows take three blocks and the blocks on either side.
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

namespace {

// Window w % 4 of four: from its first block's bit kRight[w % 4] on, and its
// second block's shifted up by kLeft[w % 4].
constexpr std::uint64_t kRight[4] = {63, 47, 31, 15};
constexpr std::uint64_t kLeft[4] = {1, 17, 33, 49};

// Puts the windows together one by one, with shifts by constants: for SSE2,
// whose vectors shift both their halves alike.
[[gnu::always_inline]] inline void AssembleWindows(const BatchMasks& m, WindowMasks& windows)
{
    for (std::size_t w = 0; w < kBatchWindows; w += 4) {
        const std::size_t block = 3 * (w / 4);
        for (std::size_t i = 0; i < 4; ++i) {
            windows.digits[w + i] =
                (m.digits[block + i] >> kRight[i]) | (m.digits[block + i + 1] << kLeft[i]);
            windows.dots[w + i] =
                (m.dots[block + i] >> kRight[i]) | (m.dots[block + i + 1] << kLeft[i]);
        }
    }
}

// kAssembled: AssembleWindows has put the windows together already.
template <typename V, bool kAssembled = false>
[[gnu::always_inline]] inline void FindStarts(const BatchMasks& m, WindowMasks& windows,
                                              std::uint64_t* starts)
{
    constexpr std::size_t kLanes = sizeof(V) / sizeof(std::uint64_t);
    static_assert(4 % kLanes == 0);
    for (std::size_t w = 0; w < kBatchWindows; w += kLanes) {
        V digits;
        V dots;
        if constexpr (kAssembled) {
            std::memcpy(&digits, windows.digits + w, sizeof(V));
            std::memcpy(&dots, windows.dots + w, sizeof(V));
        } else {
            const std::size_t block = 3 * (w / 4) + w % 4;
            V right;
            V left;
            V nextDigits;
            V nextDots;
            std::memcpy(&right, kRight + w % 4, sizeof(V));
            std::memcpy(&left, kLeft + w % 4, sizeof(V));
            std::memcpy(&digits, m.digits + block, sizeof(V));
            std::memcpy(&dots, m.dots + block, sizeof(V));
            std::memcpy(&nextDigits, m.digits + block + 1, sizeof(V));
            std::memcpy(&nextDots, m.dots + block + 1, sizeof(V));
            digits = (digits >> right) | (nextDigits << left);
            dots = (dots >> right) | (nextDots << left);
            std::memcpy(windows.digits + w, &digits, sizeof(V));
            std::memcpy(windows.dots + w, &dots, sizeof(V));
        }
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
        const V starting = tail & (nonDigit << 1) & kDecided;
        std::memcpy(starts + w, &starting, sizeof(V));
    }
}

} // namespace

std::uint64_t FindStartsScalar(const BatchMasks& m, WindowMasks& windows, std::uint64_t* starts)
{
    FindStarts<std::uint64_t>(m, windows, starts);
    std::uint64_t found = 0;
    for (std::size_t w = 0; w < kBatchWindows; ++w)
        found |= std::uint64_t{starts[w] != 0} << w;
    return found;
}

#if defined(VELMORA_X86)
namespace {
using TwoWindows = std::uint64_t __attribute__((vector_size(16)));
using FourWindows = std::uint64_t __attribute__((vector_size(32)));
} // namespace

std::uint64_t FindStartsSse2(const BatchMasks& m, WindowMasks& windows, std::uint64_t* starts)
{
    AssembleWindows(m, windows);
    FindStarts<TwoWindows, true>(m, windows, starts);
    std::uint64_t found = 0;
    for (std::size_t w = 0; w < kBatchWindows; w += 2) {
        // A window is empty where both its halves are.
        const __m128i zero = _mm_cmpeq_epi32(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(starts + w)), _mm_setzero_si128());
        const __m128i empty = _mm_and_si128(zero, _mm_shuffle_epi32(zero, 0xB1));
        found |= static_cast<std::uint64_t>(~_mm_movemask_pd(_mm_castsi128_pd(empty)) & 3) << w;
    }
    return found;
}

VELMORA_AVX2 std::uint64_t FindStartsAvx2(const BatchMasks& m, WindowMasks& windows,
                                          std::uint64_t* starts)
{
    FindStarts<FourWindows>(m, windows, starts);
    std::uint64_t found = 0;
    for (std::size_t w = 0; w < kBatchWindows; w += 4) {
        const __m256i empty =
            _mm256_cmpeq_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(starts + w)),
                               _mm256_setzero_si256());
        found |= static_cast<std::uint64_t>(~_mm256_movemask_pd(_mm256_castsi256_pd(empty)) & 15)
                 << w;
    }
    return found;
}
#endif

} // namespace core::detail
