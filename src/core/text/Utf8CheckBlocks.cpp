#include "core/text/Utf8Kernels.h"

#include "core/text/Unicode.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace core::detail {

namespace {

// --- One sequence at a time ----------------------------------------------------------

// The high bits of the eight bytes at p.
std::uint64_t HighBits(const unsigned char* p)
{
    std::uint64_t word = 0;
    std::memcpy(&word, p, 8);
    return word & 0x8080808080808080u;
}

// The index in memory order of the first byte whose high bit `high` holds;
// high is not 0.
std::size_t FirstHighByte(std::uint64_t high)
{
    if constexpr (std::endian::native == std::endian::little)
        return static_cast<std::size_t>(std::countr_zero(high)) / 8;
    else
        return static_cast<std::size_t>(std::countl_zero(high)) / 8;
}

// Checks the sequences that begin in [p, stop), the last of which may end
// past stop but not past end. Returns where the next sequence begins, or
// nullptr at the first fault.
const unsigned char* CheckSequences(const unsigned char* p, const unsigned char* stop,
                                    const unsigned char* end)
{
    while (p < stop) {
        const unsigned char lead = *p;
        if (lead < 0x80) {
            // The ASCII up to the next non-ASCII byte, up to eight at once.
            if (end - p >= 8) {
                const std::uint64_t high = HighBits(p);
                p += high == 0 ? 8 : FirstHighByte(high);
            } else {
                ++p;
            }
            continue;
        }
        const Utf8Lead sequence = Utf8LeadOf(lead);
        if (sequence.length == 0)
            return nullptr;
        if (static_cast<std::size_t>(end - p) < sequence.length || p[1] < sequence.secondLow ||
            p[1] > sequence.secondHigh)
            return nullptr;
        for (std::size_t i = 2; i < sequence.length; ++i) {
            if (!IsUtf8Continuation(p[i]))
                return nullptr;
        }
        p += sequence.length;
    }
    return p;
}

// --- ASCII in blocks -----------------------------------------------------------------

// Blocks of kBlock bytes that IsAscii passes are skipped whole; any other
// block is checked sequence by sequence, and the next block begins where the
// last sequence that began in it ends.
template <std::size_t kBlock, bool (*IsAscii)(const unsigned char*)>
bool CheckBlocks(const unsigned char* p, const unsigned char* end)
{
    while (static_cast<std::size_t>(end - p) >= kBlock) {
        if (IsAscii(p)) {
            p += kBlock;
            continue;
        }
        p = CheckSequences(p, p + kBlock, end);
        if (p == nullptr)
            return false;
    }
    return CheckSequences(p, end, end) != nullptr;
}

bool IsAsciiWords(const unsigned char* p)
{
    return (HighBits(p) | HighBits(p + 8)) == 0;
}

#if defined(VELMORA_X86)
bool IsAsciiSse2(const unsigned char* p)
{
    const auto load = [p](std::size_t at) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    };
    const __m128i all =
        _mm_or_si128(_mm_or_si128(load(0), load(16)), _mm_or_si128(load(32), load(48)));
    return _mm_movemask_epi8(all) == 0;
}
#endif

} // namespace

bool IsWellFormedUtf8Scalar(const unsigned char* p, const unsigned char* end) noexcept
{
    return CheckBlocks<16, IsAsciiWords>(p, end);
}

#if defined(VELMORA_X86)
bool IsWellFormedUtf8Sse2(const unsigned char* p, const unsigned char* end) noexcept
{
    return CheckBlocks<64, IsAsciiSse2>(p, end);
}
#endif

} // namespace core::detail
