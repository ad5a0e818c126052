// An IPv6 address by value, 128 bits, read from any text form of RFC 4291
// section 2.2 and written in the one form of RFC 5952; also the prefixes of
// exclusion files (2001:db8::/32). What a log's scan counts as an address is
// Ipv6Pattern.h's business: the parse here takes one whole text, `::` too.
// Nothing here throws except std::bad_alloc.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace core {

struct Ipv6Address {
    std::uint64_t high = 0; // groups 0 to 3, group 0 in the top bits
    std::uint64_t low = 0;  // groups 4 to 7

    // Group i of 0 to 7, as written from left to right.
    constexpr std::uint16_t Group(int i) const
    {
        const std::uint64_t half = i < 4 ? high : low;
        return static_cast<std::uint16_t>(half >> (16 * (3 - i % 4)));
    }

    friend constexpr auto operator<=>(const Ipv6Address&, const Ipv6Address&) = default;
};

// The most characters of one text form: six groups of four hex digits and a
// dotted tail of 15 (0000:0000:0000:0000:0000:ffff:255.255.255.255).
inline constexpr std::size_t kLongestIpv6Text = 45;

// The value of a whole text in one of the forms of RFC 4291 section 2.2:
// eight groups of one to four hex digits in either case, or fewer with one
// `::` standing for one or more zero groups, the last two groups optionally
// written as a dotted IPv4 address. The dotted tail has the octets of the
// strict IPv4 pattern: one to three digits of at most 255, leading zeros
// allowed (::ffff:001.002.003.004 is ::ffff:1.2.3.4). Nothing else: no
// brackets, zone, blanks or prefix length.
std::optional<Ipv6Address> ParseIpv6Address(std::string_view text);
std::optional<Ipv6Address> ParseIpv6Address(std::u16string_view text);

// RFC 5952: lower case, no leading zeros in a group, the longest run of two
// or more zero groups written as `::` (the first of equally long runs), a
// single zero group written as 0, and an IPv4-mapped address (::ffff:0:0/96)
// with its IPv4 address dotted (::ffff:203.0.113.5).
std::u16string FormatIpv6Address(const Ipv6Address& address);

// Whether the address lies in ::ffff:0:0/96, where a dual-stack server puts
// the IPv4 clients it accepts on an IPv6 socket.
constexpr bool IsIpv4Mapped(const Ipv6Address& address)
{
    return address.high == 0 && address.low >> 32 == 0xFFFF;
}
// The IPv4 address of a mapped address, as a 32-bit value (203.0.113.5 is
// 0xCB007105); none for any other address.
constexpr std::optional<std::uint32_t> MappedIpv4(const Ipv6Address& address)
{
    if (!IsIpv4Mapped(address))
        return std::nullopt;
    return static_cast<std::uint32_t>(address.low);
}
constexpr Ipv6Address Ipv4MappedAddress(std::uint32_t ipv4)
{
    return {0, 0xFFFF'0000'0000u | ipv4};
}

// A network and its prefix length of 0 to 128.
struct Ipv6Prefix {
    Ipv6Address network;
    unsigned length = 128;

    friend constexpr bool operator==(const Ipv6Prefix&, const Ipv6Prefix&) = default;
};

// The address with every bit after the first `length` cleared.
Ipv6Address WithoutHostBits(const Ipv6Address& address, unsigned length);

struct Ipv6PrefixParse {
    enum class Status { Prefix, NotAPrefix, HostBitsSet };
    Status status;
    // With Prefix, the prefix; with HostBitsSet, the one probably meant (the
    // host bits cleared), for the message.
    Ipv6Prefix prefix;
};

// A whole text of the form ADDRESS/LENGTH (2001:db8::/32), or a bare
// address, which is its own /128. ADDRESS as ParseIpv6Address reads it,
// LENGTH one to three decimal digits of at most 128. Bits after the prefix
// set in ADDRESS (2001:db8::1/32) are a mistake, as in an IPv4 range.
Ipv6PrefixParse ParseIpv6Prefix(std::u16string_view text);

namespace detail {

template <class Char> constexpr int HexValue(Char c)
{
    const auto u = static_cast<std::uint32_t>(c);
    if (u - '0' < 10u)
        return static_cast<int>(u - '0');
    if ((u | 0x20u) - 'a' < 6u)
        return static_cast<int>((u | 0x20u) - 'a' + 10);
    return -1;
}

// The dotted IPv4 address that is the whole of p[0, n): four octets of one to
// three decimal digits, each at most 255.
template <class Char>
constexpr bool ParseDottedTail(const Char* p, std::size_t n, std::uint32_t& value)
{
    std::size_t i = 0;
    value = 0;
    for (int octet = 0; octet < 4; ++octet) {
        if (octet > 0) {
            if (i == n || p[i] != '.')
                return false;
            ++i;
        }
        const std::size_t first = i;
        unsigned number = 0;
        while (i < n && i - first < 3 && static_cast<std::uint32_t>(p[i]) - '0' < 10u)
            number = number * 10 + (static_cast<std::uint32_t>(p[i++]) - '0');
        if (i == first || number > 255)
            return false;
        value = value << 8 | number;
    }
    return i == n;
}

// ParseIpv6Address over p[0, n), for the byte scan's check of each
// candidate as much as for a whole text.
template <class Char> constexpr bool ParseIpv6(const Char* p, std::size_t n, Ipv6Address& address)
{
    if (n < 2 || n > kLongestIpv6Text)
        return false;
    std::uint16_t groups[8] = {};
    int count = 0;
    int gap = -1; // the number of groups before `::`
    std::size_t i = 0;
    if (p[0] == ':') {
        if (p[1] != ':')
            return false;
        gap = 0;
        i = 2;
    }
    while (i < n) {
        const std::size_t first = i;
        unsigned value = 0;
        for (int digit; i < n && i - first < 4 && (digit = HexValue(p[i])) >= 0; ++i)
            value = value << 4 | static_cast<unsigned>(digit);
        if (i == first)
            return false;
        if (i < n && p[i] == '.') {
            // The dotted tail ends the text and stands for two groups.
            std::uint32_t ipv4 = 0;
            if (count > 6 || !ParseDottedTail(p + first, n - first, ipv4))
                return false;
            groups[count++] = static_cast<std::uint16_t>(ipv4 >> 16);
            groups[count++] = static_cast<std::uint16_t>(ipv4);
            break;
        }
        if (count == 8)
            return false;
        groups[count++] = static_cast<std::uint16_t>(value);
        if (i == n)
            break;
        if (p[i] != ':')
            return false; // a fifth hex digit or any other character
        if (++i == n)
            return false; // a single colon at the end
        if (p[i] == ':') {
            if (gap >= 0)
                return false;
            gap = count;
            ++i;
        }
    }
    // `::` stands for at least one group.
    if (gap < 0 ? count != 8 : count > 7)
        return false;
    std::uint16_t all[8] = {};
    const int tail = gap < 0 ? 0 : count - gap;
    for (int g = 0; g < count - tail; ++g)
        all[g] = groups[g];
    for (int g = 0; g < tail; ++g)
        all[8 - tail + g] = groups[count - tail + g];
    address = {};
    for (int g = 0; g < 8; ++g) {
        std::uint64_t& half = g < 4 ? address.high : address.low;
        half = half << 16 | all[g];
    }
    return true;
}

} // namespace detail

} // namespace core
