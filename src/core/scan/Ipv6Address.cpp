#include "core/scan/Ipv6Address.h"

#include "core/scan/Ipv6Keys.h"

namespace core {

std::optional<Ipv6Address> ParseIpv6Address(std::string_view text)
{
    Ipv6Address address;
    if (!detail::ParseIpv6(text.data(), text.size(), address))
        return std::nullopt;
    return address;
}

std::optional<Ipv6Address> ParseIpv6Address(std::u16string_view text)
{
    Ipv6Address address;
    if (!detail::ParseIpv6(text.data(), text.size(), address))
        return std::nullopt;
    return address;
}

std::u16string FormatIpv6Address(const Ipv6Address& address)
{
    char text[kLongestAddressText];
    const char* const end = WriteIpv6Address(address, text);
    return std::u16string(static_cast<const char*>(text), end);
}

Ipv6Address WithoutHostBits(const Ipv6Address& address, unsigned length)
{
    const auto keep = [](unsigned bits) {
        return bits >= 64 ? ~std::uint64_t{0} : bits == 0 ? 0 : ~std::uint64_t{0} << (64 - bits);
    };
    return {address.high & keep(length), address.low & keep(length > 64 ? length - 64 : 0)};
}

Ipv6PrefixParse ParseIpv6Prefix(std::u16string_view text)
{
    constexpr Ipv6PrefixParse kNone{Ipv6PrefixParse::Status::NotAPrefix, {}};
    const std::size_t slash = text.find(u'/');
    const std::optional<Ipv6Address> address = ParseIpv6Address(text.substr(0, slash));
    if (!address)
        return kNone;
    unsigned length = 128;
    if (slash != text.npos) {
        const std::u16string_view digits = text.substr(slash + 1);
        if (digits.empty() || digits.size() > 3)
            return kNone;
        length = 0;
        for (const char16_t c : digits) {
            if (c < u'0' || c > u'9')
                return kNone;
            length = length * 10 + (c - u'0');
        }
        if (length > 128)
            return kNone;
    }
    const Ipv6Address network = WithoutHostBits(*address, length);
    return {network == *address ? Ipv6PrefixParse::Status::Prefix
                                : Ipv6PrefixParse::Status::HostBitsSet,
            {network, length}};
}

} // namespace core
