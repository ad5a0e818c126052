// IPv6 addresses as address keys, so that everything that holds, counts,
// orders and writes keys takes them as it takes IPv4 ones. An IPv4 key uses
// at most 60 bits (AddressKey.h); an IPv6 key has the top bit set and the
// rest numbers the address in a table that the whole process shares: the
// same address always gets the same key, so keys compare as the 128-bit
// values do. The table only grows, by about 30 bytes per distinct IPv6 address the
// process has ever seen, which a session's loads of the same logs share.
// Safe from any number of threads. Nothing here throws except std::bad_alloc.
#pragma once

#include "core/scan/AddressFamily.h"
#include "core/scan/AddressKey.h"
#include "core/scan/Ipv6Address.h"

#include <cstddef>
#include <cstdint>

namespace core {

inline constexpr AddressKey kIpv6KeyTag = AddressKey{1} << 63;

constexpr bool IsIpv6Key(AddressKey key)
{
    return (key & kIpv6KeyTag) != 0;
}

// The address's key, the same for every call with the same value.
AddressKey Ipv6Key(const Ipv6Address& address);

// The key a load gives an IPv6 address it finds: its own, or with both
// families looked for, an IPv4-mapped address's IPv4 key (PackAddressValue),
// so that ::ffff:203.0.113.5 and 203.0.113.5 are one visitor.
AddressKey KeyOfFoundIpv6(const Ipv6Address& address, AddressFamilies families);

// The address of a key that Ipv6Key gave (asserted).
Ipv6Address Ipv6OfKey(AddressKey key);

// The longest text WriteAddress writes for a key of either family:
// eight groups of four hex digits and their seven colons.
inline constexpr std::size_t kLongestAddressText = 39;

// Writes the address in the form of RFC 5952 as ASCII at `out`, which has
// room for kLongestAddressText bytes, and returns its end.
char* WriteIpv6Address(const Ipv6Address& address, char* out);

} // namespace core
