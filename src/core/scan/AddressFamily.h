// Which address families a load looks for: IPv4 alone (the default), IPv6
// alone, or both. With both, an IPv4-mapped IPv6 address (::ffff:0:0/96)
// counts as its IPv4 address.
#pragma once

#include <optional>
#include <string_view>

namespace core {

enum class AddressFamilies { Ipv4, Ipv6, Both };

constexpr bool ScansIpv4(AddressFamilies families)
{
    return families != AddressFamilies::Ipv6;
}
constexpr bool ScansIpv6(AddressFamilies families)
{
    return families != AddressFamilies::Ipv4;
}

// The families of a name as the command line writes it: "4", "6" or "both".
constexpr std::optional<AddressFamilies> AddressFamiliesNamed(std::string_view name)
{
    if (name == "4")
        return AddressFamilies::Ipv4;
    if (name == "6")
        return AddressFamilies::Ipv6;
    if (name == "both")
        return AddressFamilies::Both;
    return std::nullopt;
}

} // namespace core
