#include "core/rules/AddressRanges.h"

#include <algorithm>
#include <array>
#include <cassert>

namespace core {

namespace {

template <class Char> std::optional<std::uint32_t> ParseDotted(std::basic_string_view<Char> text)
{
    std::uint32_t value = 0;
    std::size_t i = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (i >= text.size() || text[i] != Char('.')) {
                return std::nullopt;
            }
            ++i;
        }
        unsigned number = 0;
        std::size_t digits = 0;
        for (; i < text.size() && digits < 4 && text[i] >= Char('0') && text[i] <= Char('9');
             ++i, ++digits) {
            number = number * 10 + static_cast<unsigned>(text[i] - Char('0'));
        }
        if (digits == 0 || digits > 3 || number > 255) {
            return std::nullopt;
        }
        value = (value << 8) | number;
    }
    if (i != text.size()) {
        return std::nullopt;
    }
    return value;
}

constexpr std::uint32_t Address(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d)
{
    return (a << 24) | (b << 16) | (c << 8) | d;
}

constexpr AddressRange Cidr(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                            unsigned prefixLength)
{
    return CidrRange(Address(a, b, c, d), prefixLength);
}

// IANA, "IPv4 Special-Purpose Address Registry"
// (https://www.iana.org/assignments/iana-ipv4-special-registry/, RFC 6890,
// RFC 8190 and their updates), as last updated 2025-10-09: every address
// whose most specific entry says "Globally Reachable: False". Entries that say
// True stay out: 192.0.0.9/32 (PCP anycast, RFC 7723), 192.0.0.10/32 (TURN
// anycast, RFC 8155), 192.31.196.0/24 (AS112-v4, RFC 7535), 192.52.193.0/24
// (AMT, RFC 7450) and 192.175.48.0/24 (AS112 direct delegation, RFC 7534).
// So does the deprecated 192.88.99.0/24 (6to4 relay anycast, RFC 7526), whose
// values the registry removed, but for its 192.88.99.2/32. Entries inside a
// larger one with the same value (0.0.0.0/32, 192.0.0.0/29, 192.0.0.8/32,
// 192.0.0.170/31, 255.255.255.255/32 in 240.0.0.0/4) add nothing but are
// listed, so that the table reads like the registry. 224.0.0.0/4 is not in
// that registry (multicast has a registry of its own) but is no visitor's
// address either.
constexpr std::array kSpecialPurpose{
    Cidr(0, 0, 0, 0, 8),      // "this network", RFC 791
    Cidr(0, 0, 0, 0, 32),     // "this host on this network", RFC 1122
    Cidr(10, 0, 0, 0, 8),     // private use, RFC 1918
    Cidr(100, 64, 0, 0, 10),  // shared address space, RFC 6598
    Cidr(127, 0, 0, 0, 8),    // loopback, RFC 1122
    Cidr(169, 254, 0, 0, 16), // link local, RFC 3927
    Cidr(172, 16, 0, 0, 12),  // private use, RFC 1918
    // IETF protocol assignments, RFC 6890: 192.0.0.0/24 but for the two
    // global anycast addresses 192.0.0.9 and 192.0.0.10.
    AddressRange{Address(192, 0, 0, 0), Address(192, 0, 0, 8)},
    AddressRange{Address(192, 0, 0, 11), Address(192, 0, 0, 255)},
    Cidr(192, 0, 0, 0, 29),       // IPv4 service continuity prefix, RFC 7335
    Cidr(192, 0, 0, 8, 32),       // IPv4 dummy address, RFC 7600
    Cidr(192, 0, 0, 170, 31),     // NAT64/DNS64 discovery, RFC 8880, RFC 7050
    Cidr(192, 0, 2, 0, 24),       // documentation (TEST-NET-1), RFC 5737
    Cidr(192, 88, 99, 2, 32),     // 6a44 relay anycast, RFC 6751
    Cidr(192, 168, 0, 0, 16),     // private use, RFC 1918
    Cidr(198, 18, 0, 0, 15),      // benchmarking, RFC 2544
    Cidr(198, 51, 100, 0, 24),    // documentation (TEST-NET-2), RFC 5737
    Cidr(203, 0, 113, 0, 24),     // documentation (TEST-NET-3), RFC 5737
    Cidr(224, 0, 0, 0, 4),        // multicast, RFC 5771
    Cidr(240, 0, 0, 0, 4),        // reserved, RFC 1112
    Cidr(255, 255, 255, 255, 32), // limited broadcast, RFC 919, RFC 8190
};

constexpr std::uint32_t kBlocks = 1u << 16;
// Below this the whole table fits in a few cache lines anyway.
constexpr std::size_t kIndexedSize = 256;

} // namespace

std::optional<std::uint32_t> ParseDottedAddress(std::string_view text)
{
    return ParseDotted(text);
}

std::optional<std::uint32_t> ParseDottedAddress(std::u16string_view text)
{
    return ParseDotted(text);
}

AddressRangeTable::AddressRangeTable(std::vector<AddressRange> ranges)
{
    std::sort(ranges.begin(), ranges.end(),
              [](const AddressRange& a, const AddressRange& b) { return a.first < b.first; });
    for (const AddressRange& range : ranges) {
        assert(range.first <= range.last);
        // Adjacent too: last + 1 == first, without overflowing at the top.
        if (!m_ranges.empty() &&
            (m_ranges.back().last == UINT32_MAX || range.first <= m_ranges.back().last + 1)) {
            m_ranges.back().last = std::max(m_ranges.back().last, range.last);
        } else {
            m_ranges.push_back(range);
        }
    }
    if (m_ranges.size() < kIndexedSize) {
        return;
    }
    m_blockStart.resize(kBlocks + 1);
    std::size_t i = 0;
    for (std::uint32_t block = 0; block < kBlocks; ++block) {
        while (i < m_ranges.size() && m_ranges[i].last < (block << 16)) {
            ++i;
        }
        m_blockStart[block] = static_cast<std::uint32_t>(i);
    }
    m_blockStart[kBlocks] = static_cast<std::uint32_t>(m_ranges.size());
}

bool AddressRangeTable::Contains(std::uint32_t address) const
{
    auto from = m_ranges.begin();
    auto to = m_ranges.end();
    if (!m_blockStart.empty()) {
        // Ranges before the block's start end below the address; of those
        // after the next block's start only that one can begin in this block.
        const std::uint32_t block = address >> 16;
        from += m_blockStart[block];
        to = m_ranges.begin() + std::min<std::size_t>(m_blockStart[block + 1] + 1, m_ranges.size());
    }
    // The last range that begins at or below the address.
    auto it =
        std::upper_bound(from, to, address, [](std::uint32_t value, const AddressRange& range) {
            return value < range.first;
        });
    return it != from && address <= std::prev(it)->last;
}

std::span<const AddressRange> SpecialPurposeRanges()
{
    return kSpecialPurpose;
}

} // namespace core
