#include "core/text/Utf8Kernels.h"

#include <cstdint>
#include <cstring>

namespace core::detail {

#if defined(VELMORA_X86)

namespace {

// --- AVX2: the lookup method -----------------------------------------------------------
//
// After Keiser and Lemire, "Validating UTF-8 In Less Than One Instruction Per
// Byte" (2021). Every fault shows in a pair of neighbouring bytes, except a
// missing or surplus third or fourth byte: three tables, indexed by the high
// and low nibble of the first byte of each pair and the high nibble of the
// second, give a bit for each kind of fault the pair may show; a bit set in
// all three is a fault. A continuation after a continuation is a fault
// exactly when no lead byte two or three back asks for it. Compiled for AVX2
// on their own (VELMORA_AVX2), so that nothing else of the program assumes
// it.

// The kinds of fault a pair of bytes can show.
constexpr std::uint8_t kTooShort = 1 << 0;  // lead then ASCII or lead
constexpr std::uint8_t kTooLong = 1 << 1;   // ASCII then continuation
constexpr std::uint8_t kOverlong3 = 1 << 2; // E0 80..9F
constexpr std::uint8_t kTooLarge = 1 << 3;  // F4 90..BF, F5..FF 90..BF
constexpr std::uint8_t kSurrogate = 1 << 4; // ED A0..BF
constexpr std::uint8_t kOverlong2 = 1 << 5; // C0..C1 continuation
constexpr std::uint8_t kFourBad80 = 1 << 6; // F0 80..8F (overlong), F5..FF 80..8F
constexpr std::uint8_t kTwoConts = 1 << 7;  // continuation then continuation
// Kinds decided by the first byte's high nibble alone.
constexpr std::uint8_t kAnyLow = kTooShort | kTooLong | kTwoConts;

VELMORA_AVX2 __m256i Table(std::uint8_t e0, std::uint8_t e1, std::uint8_t e2, std::uint8_t e3,
                           std::uint8_t e4, std::uint8_t e5, std::uint8_t e6, std::uint8_t e7,
                           std::uint8_t e8, std::uint8_t e9, std::uint8_t e10, std::uint8_t e11,
                           std::uint8_t e12, std::uint8_t e13, std::uint8_t e14, std::uint8_t e15)
{
    // vpshufb looks up within each 128-bit lane, so both lanes hold the table.
    const auto c = [](std::uint8_t v) { return static_cast<char>(v); };
    return _mm256_setr_epi8(c(e0), c(e1), c(e2), c(e3), c(e4), c(e5), c(e6), c(e7), c(e8), c(e9),
                            c(e10), c(e11), c(e12), c(e13), c(e14), c(e15), c(e0), c(e1), c(e2),
                            c(e3), c(e4), c(e5), c(e6), c(e7), c(e8), c(e9), c(e10), c(e11), c(e12),
                            c(e13), c(e14), c(e15));
}

struct Avx2Tables {
    __m256i firstHigh;
    __m256i firstLow;
    __m256i secondHigh;
    __m256i lowNibble;
    __m256i incompleteLimit;
};

VELMORA_AVX2 Avx2Tables MakeAvx2Tables()
{
    constexpr std::uint8_t a = kTooLong;  // ASCII first
    constexpr std::uint8_t c = kTwoConts; // continuation first
    constexpr std::uint8_t l = kAnyLow;
    constexpr std::uint8_t big = kTooLarge | kFourBad80; // F5..FF
    constexpr std::uint8_t conts = kTooLong | kOverlong2 | kTwoConts;
    constexpr std::uint8_t s = kTooShort;
    Avx2Tables t{};
    t.firstHigh = Table(a, a, a, a, a, a, a, a, c, c, c, c, kTooShort | kOverlong2, kTooShort,
                        kTooShort | kOverlong3 | kSurrogate, kTooShort | kTooLarge | kFourBad80);
    t.firstLow = Table(l | kOverlong3 | kOverlong2 | kFourBad80, l | kOverlong2, l, l,
                       l | kTooLarge, l | big, l | big, l | big, l | big, l | big, l | big, l | big,
                       l | big, l | big | kSurrogate, l | big, l | big);
    t.secondHigh = Table(s, s, s, s, s, s, s, s, conts | kOverlong3 | kFourBad80,
                         conts | kOverlong3 | kTooLarge, conts | kSurrogate | kTooLarge,
                         conts | kSurrogate | kTooLarge, s, s, s, s);
    t.lowNibble = _mm256_set1_epi8(0x0F);
    // A block ends inside a sequence when one of its last three bytes leads
    // more bytes than follow it in the block.
    t.incompleteLimit =
        _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                         -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, static_cast<char>(0xF0 - 1),
                         static_cast<char>(0xE0 - 1), static_cast<char>(0xC0 - 1));
    return t;
}

// The 32 bytes that end N bytes before `block`: the last N of `previous`,
// then the first 32 - N of `block`.
template <int N> VELMORA_AVX2 __m256i Before(__m256i block, __m256i previous)
{
    return _mm256_alignr_epi8(block, _mm256_permute2x128_si256(previous, block, 0x21), 16 - N);
}

VELMORA_AVX2 __m256i HighNibbles(__m256i v, __m256i lowNibble)
{
    return _mm256_and_si256(_mm256_srli_epi16(v, 4), lowNibble);
}

// The faults of a block after `previous`, as nonzero bytes.
VELMORA_AVX2 __m256i BlockFaults(const Avx2Tables& t, __m256i block, __m256i previous)
{
    const __m256i before1 = Before<1>(block, previous);
    const __m256i pairFaults = _mm256_and_si256(
        _mm256_and_si256(_mm256_shuffle_epi8(t.firstHigh, HighNibbles(before1, t.lowNibble)),
                         _mm256_shuffle_epi8(t.firstLow, _mm256_and_si256(before1, t.lowNibble))),
        _mm256_shuffle_epi8(t.secondHigh, HighNibbles(block, t.lowNibble)));
    // The high bit is set where a lead byte two or three back wants a third
    // or fourth byte here.
    const __m256i third =
        _mm256_subs_epu8(Before<2>(block, previous), _mm256_set1_epi8(0xE0 - 0x80));
    const __m256i fourth =
        _mm256_subs_epu8(Before<3>(block, previous), _mm256_set1_epi8(0xF0 - 0x80));
    const __m256i wanted =
        _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(static_cast<char>(0x80)));
    return _mm256_xor_si256(wanted, pairFaults);
}

// The check's state from one 64-byte step to the next.
struct Avx2Check {
    Avx2Tables t;
    __m256i faults;
    __m256i previous;   // the last 32 bytes checked
    __m256i incomplete; // nonzero where they end inside a sequence

    // An ASCII step: a sequence the step before left open gets no continuation.
    VELMORA_AVX2 void Ascii()
    {
        faults = _mm256_or_si256(faults, incomplete);
        incomplete = _mm256_setzero_si256();
        previous = _mm256_setzero_si256();
    }

    VELMORA_AVX2 void Step(__m256i first, __m256i second)
    {
        if (_mm256_testz_si256(_mm256_or_si256(first, second),
                               _mm256_set1_epi8(static_cast<char>(0x80)))) {
            Ascii();
            return;
        }
        faults = _mm256_or_si256(faults, BlockFaults(t, first, previous));
        faults = _mm256_or_si256(faults, BlockFaults(t, second, first));
        incomplete = _mm256_subs_epu8(second, t.incompleteLimit);
        previous = second;
    }
};

VELMORA_AVX2 __m256i Load(const unsigned char* p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

} // namespace

VELMORA_AVX2 bool IsWellFormedUtf8Avx2(const unsigned char* p, const unsigned char* end) noexcept
{
    // The bytes before the text count as ASCII.
    Avx2Check check{MakeAvx2Tables(), _mm256_setzero_si256(), _mm256_setzero_si256(),
                    _mm256_setzero_si256()};
    const __m256i highBits = _mm256_set1_epi8(static_cast<char>(0x80));
    // Logs are mostly ASCII: four blocks at a time while they are.
    while (end - p >= 128) {
        const __m256i b0 = Load(p);
        const __m256i b1 = Load(p + 32);
        const __m256i b2 = Load(p + 64);
        const __m256i b3 = Load(p + 96);
        if (_mm256_testz_si256(_mm256_or_si256(_mm256_or_si256(b0, b1), _mm256_or_si256(b2, b3)),
                               highBits)) {
            check.Ascii();
        } else {
            check.Step(b0, b1);
            check.Step(b2, b3);
        }
        p += 128;
    }
    if (end - p >= 64) {
        check.Step(Load(p), Load(p + 32));
        p += 64;
    }
    if (p < end) {
        // The rest, then NULs: ASCII, which cuts off a sequence the rest leaves open.
        alignas(32) unsigned char rest[64] = {};
        std::memcpy(rest, p, static_cast<std::size_t>(end - p));
        check.Step(Load(rest), Load(rest + 32));
    }
    check.Ascii();
    return _mm256_testz_si256(check.faults, check.faults) != 0;
}

#endif // VELMORA_X86

} // namespace core::detail
