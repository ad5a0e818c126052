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

struct ScalarLevel {
    static constexpr auto Colons = ColonsScalar;
};
#if defined(VELMORA_X86)
struct Sse2Level {
    static constexpr auto Colons = ColonsSse2;
};
struct Avx2Level {
    static constexpr auto Colons = ColonsAvx2;
};
#endif

// Bits from `from` on; none when from is 64 or more.
inline std::uint64_t From(std::size_t from)
{
    return from >= kBlock ? 0 : ~std::uint64_t{0} << from;
}

// The loop of every level: the colons of a batch of blocks, then the token
// around each colon, from the byte after a run character's stretch to its
// end, checked once whatever its colons. A colon is in every match, and a
// token without one holds none.
template <class Level>
std::size_t ScanSpan(const unsigned char* p, std::size_t n, int before, bool moreFollows,
                     std::vector<Ipv6Address>& addresses, std::vector<std::uint64_t>* begins)
{
    std::size_t next = 0; // tokens that begin before it are decided
    bool undecided = false;
    std::uint64_t masks[kBatchBlocks];
    for (std::size_t batch = 0; batch < n && !undecided; batch += kBatch) {
        const std::size_t bytes = std::min(kBatch, n - batch);
        const std::size_t full = bytes / kBlock;
        Level::Colons(p + batch, full, masks);
        if (bytes % kBlock != 0) {
            unsigned char padded[kBlock] = {};
            std::memcpy(padded, p + batch + full * kBlock, bytes % kBlock);
            Level::Colons(padded, 1, masks + full);
        }
        const std::size_t blocks = (bytes + kBlock - 1) / kBlock;
        for (std::size_t b = 0; b < blocks && !undecided; ++b) {
            const std::size_t base = batch + b * kBlock;
            std::uint64_t colons = masks[b] & From(next > base ? next - base : 0);
            while (colons != 0) {
                const std::size_t colon = base + static_cast<std::size_t>(std::countr_zero(colons));
                std::size_t first = colon;
                while (first > 0 && colon - first < kLongestIpv6Token && IsRunByte(p[first - 1]))
                    --first;
                std::size_t end = colon + 1;
                while (end < n && IsRunByte(p[end]))
                    ++end;
                if (end == n && moreFollows) {
                    undecided = true;
                    break;
                }
                const bool whole = !IsRunByte(first > 0 ? p[first - 1] : before);
                Ipv6Address address;
                if (whole && end - first <= kLongestIpv6Token &&
                    Ipv6MatchInToken(p + first, end - first, address) != 0) {
                    addresses.push_back(address);
                    if (begins != nullptr)
                        begins->push_back(first);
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
                                std::vector<std::uint64_t>* begins)
{
    return ScanSpan<ScalarLevel>(p, n, before, moreFollows, addresses, begins);
}

#if defined(VELMORA_X86)
std::size_t ScanIpv6BytesSse2(const unsigned char* p, std::size_t n, int before, bool moreFollows,
                              std::vector<Ipv6Address>& addresses,
                              std::vector<std::uint64_t>* begins)
{
    return ScanSpan<Sse2Level>(p, n, before, moreFollows, addresses, begins);
}

// Not compiled for AVX2 itself: only the search for colons is.
std::size_t ScanIpv6BytesAvx2(const unsigned char* p, std::size_t n, int before, bool moreFollows,
                              std::vector<Ipv6Address>& addresses,
                              std::vector<std::uint64_t>* begins)
{
    return ScanSpan<Avx2Level>(p, n, before, moreFollows, addresses, begins);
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
