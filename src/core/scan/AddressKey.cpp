#include "core/scan/AddressKey.h"

#include "core/scan/Ipv6Keys.h"

#include <cassert>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace core {

namespace {

// 0 marks the unused high nibbles, so a shorter address never equals a longer one.
constexpr unsigned kDot = 11;

} // namespace

AddressKey PackAddress(std::u16string_view address)
{
    assert(!address.empty() && address.size() <= kMaxAddressLength);
    AddressKey key = 0;
    for (const char16_t c : address) {
        assert(c == u'.' || (c >= u'0' && c <= u'9'));
        const unsigned nibble = c == u'.' ? kDot : static_cast<unsigned>(c - u'0') + 1;
        key = (key << 4) | nibble;
    }
    return key;
}

AddressKey PackAddressValue(std::uint32_t value)
{
    AddressKey key = 0;
    for (int octet = 3; octet >= 0; --octet) {
        const unsigned number = value >> (8 * octet) & 0xFF;
        if (number >= 100) {
            key = (key << 4) | (number / 100 + 1);
        }
        if (number >= 10) {
            key = (key << 4) | (number / 10 % 10 + 1);
        }
        key = (key << 4) | (number % 10 + 1);
        if (octet > 0) {
            key = (key << 4) | kDot;
        }
    }
    return key;
}

char* WriteAddress(AddressKey key, char* out)
{
    if (IsIpv6Key(key)) {
        return WriteIpv6Address(Ipv6OfKey(key), out);
    }
    const std::size_t length = AddressLength(key);
    if (length == 0) {
        return out;
    }
#if defined(__SSE2__)
    // All characters at once: the first one's nibble moved to the top, the
    // bytes reversed so that it comes first, each byte split into its two
    // nibbles in text order, and each nibble made a character by adding '0' - 1
    // (the full stop's 11 lands 12 above '.').
    const std::uint64_t top = __builtin_bswap64(key << (64 - 4 * length));
    const __m128i bytes = _mm_cvtsi64_si128(static_cast<long long>(top));
    const __m128i low = _mm_set1_epi8(0x0F);
    const __m128i nibbles =
        _mm_unpacklo_epi8(_mm_and_si128(_mm_srli_epi16(bytes, 4), low), _mm_and_si128(bytes, low));
    const __m128i dots = _mm_and_si128(_mm_cmpeq_epi8(nibbles, _mm_set1_epi8(kDot)),
                                       _mm_set1_epi8(kDot + '0' - 1 - '.'));
    const __m128i characters = _mm_sub_epi8(_mm_add_epi8(nibbles, _mm_set1_epi8('0' - 1)), dots);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), characters);
#else
    // The last character sits in the lowest nibble: written from the back.
    static constexpr char kCharacters[16] = {'?', '0', '1', '2', '3', '4', '5', '6',
                                             '7', '8', '9', '.', '?', '?', '?', '?'};
    static_assert(kCharacters[kDot] == '.');
    for (std::size_t i = length; i-- > 0; key >>= 4) {
        out[i] = kCharacters[key & 0xF];
    }
#endif
    return out + length;
}

void AppendAddress(AddressKey key, std::string& out)
{
    const std::size_t at = out.size();
    out.resize(at + kAddressRoom);
    out.resize(static_cast<std::size_t>(WriteAddress(key, out.data() + at) - out.data()));
}

std::u16string UnpackAddress(AddressKey key)
{
    std::string ascii;
    AppendAddress(key, ascii);
    return std::u16string(ascii.begin(), ascii.end());
}

std::uint32_t AddressValue(AddressKey key)
{
    assert(!IsIpv6Key(key));
    std::uint32_t value = 0;
    unsigned number = 0;
    for (int shift = 60; shift >= 0; shift -= 4) {
        const auto nibble = static_cast<unsigned>((key >> shift) & 0xF);
        if (nibble == 0) {
            continue; // above the text
        }
        if (nibble == kDot) {
            value = (value << 8) | number;
            number = 0;
        } else {
            number = number * 10 + (nibble - 1);
        }
    }
    assert(number <= 255);
    return (value << 8) | number;
}

} // namespace core
