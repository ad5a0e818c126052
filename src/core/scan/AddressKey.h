// A strict-pattern match packed into 64 bits, so that a multi-GiB log costs
// memory per distinct address, not per character. A match is at most 15
// characters of digits and full stops; each takes four bits, so the packing
// is exact and keeps leading zeros (1.2.3.4 and 001.002.003.004 differ).
// A key with the top bit set stands for an IPv6 address (Ipv6Keys.h); the
// functions here that write a key's text write those too.
// Nothing here throws except std::bad_alloc.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace core {

using AddressKey = std::uint64_t;

inline constexpr std::size_t kMaxAddressLength = 15;

// The text must be a strict-pattern match (asserted).
AddressKey PackAddress(std::u16string_view address);

namespace detail {
std::size_t Ipv6KeyLength(AddressKey key);
}

// The address's length in characters.
inline std::size_t AddressLength(AddressKey key)
{
    if (key >> 63 != 0) {
        return detail::Ipv6KeyLength(key);
    }
    return (static_cast<std::size_t>(std::bit_width(key)) + 3) / 4;
}

// Room that WriteAddress needs behind `out`: a few bytes more than the
// longest address of either family.
inline constexpr std::size_t kAddressRoom = 48;

// Writes the address as ASCII at `out`, which has kAddressRoom bytes of room
// (those behind the address are overwritten), and returns its end.
char* WriteAddress(AddressKey key, char* out);

// Appends the address as ASCII.
void AppendAddress(AddressKey key, std::string& out);
std::u16string UnpackAddress(AddressKey key);

// The key of an IPv4 address written in its plain form, without leading
// zeros (0xCB007105: 203.0.113.5).
AddressKey PackAddressValue(std::uint32_t value);

// The address's 32-bit value, the first number highest: 010.001.002.003 and
// 10.1.2.3 have the same one. Only for IPv4 keys.
std::uint32_t AddressValue(AddressKey key);

} // namespace core
