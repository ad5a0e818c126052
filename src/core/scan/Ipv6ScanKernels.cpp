#include "core/scan/Ipv6ScanKernels.h"

#include "core/scan/Ipv6Pattern.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace core::detail {

namespace {

constexpr std::size_t kBlock = 64;       // bytes per mask
constexpr std::size_t kBatchBlocks = 16; // masks made per call of a level's kernel
constexpr std::size_t kBatch = kBlock * kBatchBlocks;

inline constexpr auto kRunBytes = [] {
    std::array<bool, 257> run{};
    for (unsigned c = 0; c < 256; ++c)
        run[c + 1] = IsIpv6RunCharacter(c);
    return run;
}();
// For a byte or kTextStart (-1, no run character).
inline bool IsRunByte(int byte)
{
    return kRunBytes[static_cast<std::size_t>(byte + 1)];
}

// --- The colons of `blocks` blocks of 64 bytes at p, bit i for byte i -----------------

void ColonsScalar(const unsigned char* p, std::size_t blocks, std::uint64_t* masks)
{
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kHigh = 0x80 * kOnes;
    constexpr std::uint64_t kLow7 = 0x7F * kOnes;
    for (std::size_t b = 0; b < blocks; ++b, p += kBlock) {
        std::uint64_t mask = 0;
        for (std::size_t i = 0; i < kBlock; i += 8) {
            std::uint64_t word = 0;
            if constexpr (std::endian::native == std::endian::little) {
                std::memcpy(&word, p + i, 8);
            } else {
                for (std::size_t k = 0; k < 8; ++k)
                    word |= std::uint64_t{p[i + k]} << (8 * k);
            }
            // The high bit of each byte that equals ':', exactly: no borrow
            // crosses a byte when the high bits are masked off first.
            const std::uint64_t x = word ^ (':' * kOnes);
            const std::uint64_t colon = ~(((x & kLow7) + kLow7) | x) & kHigh;
            mask |= (((colon >> 7) * 0x0102040810204080u) >> 56) << i;
        }
        masks[b] = mask;
    }
}

#if defined(VELMORA_X86)
void ColonsSse2(const unsigned char* p, std::size_t blocks, std::uint64_t* masks)
{
    const __m128i colon = _mm_set1_epi8(':');
    for (std::size_t b = 0; b < blocks; ++b, p += kBlock) {
        std::uint64_t mask = 0;
        for (std::size_t i = 0; i < kBlock; i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            mask |= std::uint64_t{static_cast<std::uint16_t>(
                        _mm_movemask_epi8(_mm_cmpeq_epi8(v, colon)))}
                    << i;
        }
        masks[b] = mask;
    }
}

VELMORA_AVX2 void ColonsAvx2(const unsigned char* p, std::size_t blocks, std::uint64_t* masks)
{
    const __m256i colon = _mm256_set1_epi8(':');
    for (std::size_t b = 0; b < blocks; ++b, p += kBlock) {
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
        const auto lowBits =
            static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, colon)));
        const auto highBits =
            static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, colon)));
        masks[b] = std::uint64_t{lowBits} | std::uint64_t{highBits} << 32;
    }
}
#endif

// The set bits of x, without the call that std::popcount becomes where the
// instruction is not enabled.
constexpr int CountBits(std::uint64_t x)
{
    x = x - (x >> 1 & 0x5555555555555555u);
    x = (x & 0x3333333333333333u) + (x >> 2 & 0x3333333333333333u);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return static_cast<int>(x * 0x0101010101010101u >> 56);
}

#if defined(VELMORA_X86)
// The token's bytes of one kind, from masks of three 16-byte loads.
inline std::uint64_t Bits(__m128i a, __m128i b, __m128i c)
{
    return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(a))} |
           std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(b))} << 16 |
           std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(c))} << 32;
}

// ParseIpv6 of the n bytes at p (n at most kLongestIpv6Text, 48 bytes
// readable), from masks: where the grammar's loop takes a branch per byte,
// this takes one per group. A dotted tail goes to ParseIpv6. SSE2, which
// every x86-64 processor has.
inline bool CheckToken(const unsigned char* p, std::size_t n, Ipv6Address& address)
{
    __m128i v[3];
    __m128i colon[3];
    __m128i dot[3];
    __m128i digit[3];
    __m128i hex[3];
    alignas(16) unsigned char nibbles[48];
    const auto inRange = [](__m128i x, char low, char count) {
        const __m128i last = _mm_set1_epi8(static_cast<char>(count - 1));
        return _mm_cmpeq_epi8(_mm_max_epu8(_mm_sub_epi8(x, _mm_set1_epi8(low)), last), last);
    };
    for (int k = 0; k < 3; ++k) {
        v[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        colon[k] = _mm_cmpeq_epi8(v[k], _mm_set1_epi8(':'));
        dot[k] = _mm_cmpeq_epi8(v[k], _mm_set1_epi8('.'));
        digit[k] = inRange(v[k], '0', 10);
        const __m128i folded = _mm_or_si128(v[k], _mm_set1_epi8(0x20));
        hex[k] = _mm_or_si128(digit[k], inRange(folded, 'a', 6));
        // '0'..'9' and 'a'..'f' (either case) to 0..15: digits have 0x20 set.
        const __m128i nibble = _mm_add_epi8(_mm_sub_epi8(folded, _mm_set1_epi8(0x57)),
                                            _mm_and_si128(digit[k], _mm_set1_epi8(0x27)));
        _mm_store_si128(reinterpret_cast<__m128i*>(nibbles + 16 * k), nibble);
    }
    const std::uint64_t all = (std::uint64_t{1} << n) - 1;
    if ((Bits(dot[0], dot[1], dot[2]) & all) != 0)
        return ParseIpv6(p, n, address);
    const std::uint64_t colons = Bits(colon[0], colon[1], colon[2]) & all;
    const std::uint64_t digits = Bits(hex[0], hex[1], hex[2]) & all;
    const std::uint64_t pairs = colons & colons >> 1;
    const std::uint64_t first = std::uint64_t{1};
    const std::uint64_t last = std::uint64_t{1} << (n - 1);
    // Only hex digits and colons; groups of at most four digits; `::` once
    // and no longer run of colons; a colon at either end only as `::`.
    const bool shape = (colons | digits) == all &&
                       (digits & digits >> 1 & digits >> 2 & digits >> 3 & digits >> 4) == 0 &&
                       (pairs & (pairs - 1)) == 0 &&
                       ((colons & first) == 0 || (pairs & first) != 0) &&
                       ((colons & last) == 0 || (pairs & last >> 1) != 0);
    std::uint64_t starts = digits & ~(digits << 1);
    std::uint64_t ends = digits & ~(digits >> 1);
    const int groups = CountBits(starts);
    if (!shape || (pairs == 0 ? groups != 8 : groups > 7))
        return false;
    // Groups from the gap on go to the end.
    const int gap = pairs == 0 ? 8 : CountBits(starts & (pairs - 1));
    std::uint16_t values[8] = {};
    for (int g = 0; starts != 0; ++g, starts &= starts - 1, ends &= ends - 1) {
        const int from = std::countr_zero(starts);
        const int length = std::countr_zero(ends) - from + 1;
        std::uint32_t w = 0;
        std::memcpy(&w, nibbles + from, 4);
        const std::uint32_t full =
            (w & 0xF) << 12 | (w >> 8 & 0xF) << 8 | (w >> 16 & 0xF) << 4 | (w >> 24 & 0xF);
        values[g < gap ? g : g + 8 - groups] =
            static_cast<std::uint16_t>(full >> (4 * (4 - length)));
    }
    address.high = std::uint64_t{values[0]} << 48 | std::uint64_t{values[1]} << 32 |
                   std::uint64_t{values[2]} << 16 | values[3];
    address.low = std::uint64_t{values[4]} << 48 | std::uint64_t{values[5]} << 32 |
                  std::uint64_t{values[6]} << 16 | values[7];
    return true;
}
#endif

// What a level brings: its search for colons, and whether a token is
// checked with SSE2 (CheckToken) or by the grammar's loop.
struct ScalarLevel {
    static constexpr auto Colons = ColonsScalar;
    static constexpr bool kVectorCheck = false;
};
#if defined(VELMORA_X86)
struct Sse2Level {
    static constexpr auto Colons = ColonsSse2;
    static constexpr bool kVectorCheck = true;
};
struct Avx2Level {
    static constexpr auto Colons = ColonsAvx2;
    static constexpr bool kVectorCheck = true;
};
#endif

#if defined(VELMORA_X86)
// The run characters among 16 bytes, bit i for byte i.
inline unsigned RunBits(const unsigned char* p)
{
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const auto inRange = [](__m128i x, char low, char count) {
        const __m128i last = _mm_set1_epi8(static_cast<char>(count - 1));
        return _mm_cmpeq_epi8(_mm_max_epu8(_mm_sub_epi8(x, _mm_set1_epi8(low)), last), last);
    };
    // Digits and the colon, letters of either case, the full stop, the underscore.
    const __m128i run = _mm_or_si128(
        _mm_or_si128(inRange(v, '0', 11), inRange(_mm_or_si128(v, _mm_set1_epi8(0x20)), 'a', 26)),
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('.')), _mm_cmpeq_epi8(v, _mm_set1_epi8('_'))));
    return static_cast<unsigned>(_mm_movemask_epi8(run));
}
#endif

// The token around a colon: `first` moves back to its start, but no further
// than kLongestIpv6Token bytes (a longer token holds no match), and `end`
// on to its end. At the vector levels 16 bytes at a time where they can be
// read.
template <class Level>
[[gnu::always_inline]] inline void FindToken(const unsigned char* p, std::size_t n,
                                             std::size_t colon, std::size_t& first,
                                             std::size_t& end)
{
#if defined(VELMORA_X86)
    if (Level::kVectorCheck) {
        if (colon >= 16) {
            // The run characters just before the colon: 16 when all are.
            const std::uint32_t stops = ~RunBits(p + colon - 16) & 0xFFFFu;
            const auto back = static_cast<std::size_t>(std::countl_zero(stops << 16));
            if (back < 16) {
                first = colon - back;
            } else {
                first = colon - 16;
                while (first > 0 && colon - first < kLongestIpv6Token && IsRunByte(p[first - 1]))
                    --first;
            }
        } else {
            while (first > 0 && IsRunByte(p[first - 1]))
                --first;
        }
        while (end + 16 <= n) {
            const unsigned stop = ~RunBits(p + end) & 0xFFFFu;
            if (stop != 0) {
                end += static_cast<std::size_t>(std::countr_zero(stop));
                return;
            }
            end += 16;
        }
    } else
#endif
    {
        while (first > 0 && colon - first < kLongestIpv6Token && IsRunByte(p[first - 1]))
            --first;
    }
    while (end < n && IsRunByte(p[end]))
        ++end;
}

// The match a whole token holds, as Ipv6MatchInToken finds it, with the
// level's check.
template <class Level>
[[gnu::always_inline]] inline bool MatchInToken(const unsigned char* p, std::size_t first,
                                                std::size_t n, std::size_t end,
                                                Ipv6Address& address)
{
#if defined(VELMORA_X86)
    if (Level::kVectorCheck && first + 48 <= n) {
        std::size_t length = end - first;
        const unsigned char* q = p + first;
        if (length >= 2 && (q[length - 1] == '.' || q[length - 1] == ':') &&
            HexValue(q[length - 2]) >= 0)
            --length;
        return length > 2 && length <= kLongestIpv6Text && CheckToken(q, length, address);
    }
#endif
    return Ipv6MatchInToken(p + first, end - first, address) != 0;
}

// Where the match of a whole token p[first, end) ends: a full stop or colon
// after a hex digit at its end stays outside.
inline std::size_t MatchEnd(const unsigned char* p, std::size_t first, std::size_t end)
{
    return end - first >= 2 && (p[end - 1] == '.' || p[end - 1] == ':') && HexValue(p[end - 2]) >= 0
               ? end - 1
               : end;
}

// Bits from `from` on; none when from is 64 or more.
inline std::uint64_t From(std::size_t from)
{
    return from >= kBlock ? 0 : ~std::uint64_t{0} << from;
}

// Whether the first colon of a token may begin a match's colons, from the
// colons at it and after it (bit 0 the colon itself): a match holds `::`,
// or seven colons (six before a dotted tail), all within kLongestIpv6Text
// bytes. Turns down the colons of times, of "https:" and of MAC addresses
// (five colons) without reading a byte.
inline bool MayHoldMatch(std::uint64_t ahead)
{
    constexpr std::uint64_t kReach = (std::uint64_t{1} << kLongestIpv6Text) - 1;
    ahead &= kReach;
    return (ahead & ahead >> 1) != 0 || CountBits(ahead) >= 6;
}

// The loop of every level: the colons of a batch of blocks (and of the block
// after it, for the colons ahead), then the token around each colon that
// MayHoldMatch lets through, from the byte after a stretch of run characters
// to its end, checked once whatever its colons. The first colon of a token
// that holds a match passes: it is the match's first, and the match's other
// colons lie within reach after it. A later colon may pass too, and its
// token is checked all the same.
template <class Level>
std::size_t ScanSpan(const unsigned char* p, std::size_t n, int before, bool moreFollows,
                     std::vector<Ipv6Address>& addresses, std::vector<std::uint64_t>* begins,
                     std::vector<std::uint64_t>* ends)
{
    std::size_t next = 0; // tokens that begin before it are decided
    bool undecided = false;
    std::uint64_t masks[kBatchBlocks + 1];
    for (std::size_t batch = 0; batch < n && !undecided; batch += kBatch) {
        const std::size_t bytes = std::min(kBatch, n - batch);
        const std::size_t seen = std::min(kBatch + kBlock, n - batch);
        const std::size_t full = seen / kBlock;
        Level::Colons(p + batch, full, masks);
        if (seen % kBlock != 0) {
            unsigned char padded[kBlock] = {};
            std::memcpy(padded, p + batch + full * kBlock, seen % kBlock);
            Level::Colons(padded, 1, masks + full);
        }
        for (std::size_t b = (seen + kBlock - 1) / kBlock; b <= kBatchBlocks; ++b)
            masks[b] = 0;
        const std::size_t blocks = (bytes + kBlock - 1) / kBlock;
        for (std::size_t b = 0; b < blocks && !undecided; ++b) {
            const std::size_t base = batch + b * kBlock;
            // MayHoldMatch for the whole block at once: its colons see no
            // further than the next block's.
            const std::uint64_t here = masks[b];
            const std::uint64_t after = masks[b + 1];
            if ((here & (here >> 1 | after << 63)) == 0 && (after & after >> 1) == 0 &&
                CountBits(here) + CountBits(after) < 6)
                continue;
            std::uint64_t colons = here & From(next > base ? next - base : 0);
            while (colons != 0) {
                const auto bit = static_cast<unsigned>(std::countr_zero(colons));
                const std::uint64_t ahead =
                    masks[b] >> bit | (bit > 0 ? masks[b + 1] << (kBlock - bit) : 0);
                if (!MayHoldMatch(ahead)) {
                    colons &= colons - 1;
                    continue;
                }
                const std::size_t colon = base + bit;
                std::size_t first = colon;
                std::size_t end = colon + 1;
                FindToken<Level>(p, n, colon, first, end);
                if (end == n && moreFollows) {
                    undecided = true;
                    break;
                }
                const bool whole = !IsRunByte(first > 0 ? p[first - 1] : before);
                Ipv6Address address;
                if (whole && end - first <= kLongestIpv6Token &&
                    MatchInToken<Level>(p, first, n, end, address)) {
                    addresses.push_back(address);
                    if (begins != nullptr)
                        begins->push_back(first);
                    if (ends != nullptr)
                        ends->push_back(MatchEnd(p, first, end));
                }
                next = end;
                colons &= From(end - base);
            }
        }
    }
    if (!moreFollows || n == 0 || !IsRunByte(p[n - 1]))
        return n;
    // The last token may go on after the span: the next scan begins with it,
    // unless it is too long already to hold a match or began before the span.
    std::size_t first = n - 1;
    while (first > 0 && n - first <= kLongestIpv6Token && IsRunByte(p[first - 1]))
        --first;
    const bool whole = !IsRunByte(first > 0 ? p[first - 1] : before);
    return whole && n - first <= kLongestIpv6Token ? first : n;
}

} // namespace

std::size_t ScanIpv6BytesScalar(const unsigned char* p, std::size_t n, int before, bool moreFollows,
                                std::vector<Ipv6Address>& addresses,
                                std::vector<std::uint64_t>* begins,
                                std::vector<std::uint64_t>* ends)
{
    return ScanSpan<ScalarLevel>(p, n, before, moreFollows, addresses, begins, ends);
}

#if defined(VELMORA_X86)
std::size_t ScanIpv6BytesSse2(const unsigned char* p, std::size_t n, int before, bool moreFollows,
                              std::vector<Ipv6Address>& addresses,
                              std::vector<std::uint64_t>* begins, std::vector<std::uint64_t>* ends)
{
    return ScanSpan<Sse2Level>(p, n, before, moreFollows, addresses, begins, ends);
}

// Not compiled for AVX2 itself: only the search for colons is.
std::size_t ScanIpv6BytesAvx2(const unsigned char* p, std::size_t n, int before, bool moreFollows,
                              std::vector<Ipv6Address>& addresses,
                              std::vector<std::uint64_t>* begins, std::vector<std::uint64_t>* ends)
{
    return ScanSpan<Avx2Level>(p, n, before, moreFollows, addresses, begins, ends);
}
#endif

Ipv6ScanKernel Ipv6ScanKernelOf(ByteScanLevel level)
{
#if defined(VELMORA_X86)
    if (level == ByteScanLevel::Avx2)
        return ScanIpv6BytesAvx2;
    if (level == ByteScanLevel::Sse2)
        return ScanIpv6BytesSse2;
#endif
    (void)level;
    return ScanIpv6BytesScalar;
}

} // namespace core::detail
