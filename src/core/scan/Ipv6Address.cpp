#include "core/scan/Ipv6Address.h"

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
    constexpr char16_t kDigits[] = u"0123456789abcdef";
    std::u16string text;
    const auto appendDecimal = [&text](unsigned value) {
        if (value >= 100)
            text += static_cast<char16_t>(u'0' + value / 100);
        if (value >= 10)
            text += static_cast<char16_t>(u'0' + value / 10 % 10);
        text += static_cast<char16_t>(u'0' + value % 10);
    };
    const bool mapped = IsIpv4Mapped(address);
    const int hexGroups = mapped ? 6 : 8;

    // The first of the longest runs of two or more zero groups.
    int runStart = -1;
    int runLength = 1;
    for (int g = 0; g < hexGroups;) {
        if (address.Group(g) != 0) {
            ++g;
            continue;
        }
        int end = g;
        while (end < hexGroups && address.Group(end) == 0)
            ++end;
        if (end - g > runLength) {
            runStart = g;
            runLength = end - g;
        }
        g = end;
    }

    for (int g = 0; g < hexGroups; ++g) {
        if (g == runStart) {
            text += u"::";
            g += runLength - 1;
            continue;
        }
        if (g > 0 && g != runStart + runLength)
            text += u':';
        const unsigned group = address.Group(g);
        bool leading = true;
        for (int shift = 12; shift >= 0; shift -= 4) {
            const unsigned digit = group >> shift & 0xF;
            if (leading && digit == 0 && shift > 0)
                continue;
            leading = false;
            text += kDigits[digit];
        }
    }
    if (mapped) {
        // The run of five zero groups always comes first: "::ffff:" then the tail.
        text += u':';
        const auto ipv4 = static_cast<std::uint32_t>(address.low);
        for (int octet = 3; octet >= 0; --octet) {
            appendDecimal(ipv4 >> (8 * octet) & 0xFF);
            if (octet > 0)
                text += u'.';
        }
    }
    return text;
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
