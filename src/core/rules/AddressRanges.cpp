#include "core/rules/AddressRanges.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <utility>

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

// IANA, "IPv6 Special-Purpose Address Registry"
// (https://www.iana.org/assignments/iana-ipv6-special-registry/, RFC 6890,
// RFC 8190 and their updates), in its 2025 version (its newest entry
// 100:0:0:1::/64, RFC 9780): every entry with the value of its "Globally
// Reachable" column. An address is left out when its most specific entry is
// LeftOut, so the globally reachable blocks inside 2001::/23 stay in the list.
// Where the registry says N/A, the entry is LeftOut only when no host can
// have such an address as its own: Teredo (2001::/32) and 6to4 (2002::/16)
// are the addresses of real clients behind a relay and stay in the list, the
// deprecated ORCHID block (2001:10::/28) belongs to nobody and, as the rest of
// 2001::/23, is left out. ff00::/8 is not in that registry (multicast has a
// registry of its own) but is no visitor's address either.
//
// ::ffff:0:0/96 says False, but a mapped address in a log is an IPv4 client
// on a dual-stack socket, so it is judged as that IPv4 address: with both
// families a mapped address is an IPv4 key and meets the IPv4 table above,
// and an IPv6 key of a mapped address (IPv6 alone) meets that table's ranges
// mapped. ::ffff:8.8.8.8 stays in the list, ::ffff:127.0.0.1 goes.
enum class Reach { LeftOut, Kept, AsIpv4 };

struct Ipv6Entry {
    Ipv6Prefix prefix;
    Reach reach;
};

consteval Ipv6Entry Entry(std::string_view network, unsigned length, Reach reach)
{
    Ipv6Address address;
    if (!detail::ParseIpv6(network.data(), network.size(), address)) {
        throw "not an IPv6 address"; // fails the build
    }
    return {{address, length}, reach};
}

constexpr std::array kSpecialPurposeIpv6{
    Entry("::1", 128, Reach::LeftOut),        // loopback, RFC 4291
    Entry("::", 128, Reach::LeftOut),         // unspecified, RFC 4291
    Entry("::ffff:0:0", 96, Reach::AsIpv4),   // IPv4-mapped, RFC 4291 (False)
    Entry("64:ff9b::", 96, Reach::Kept),      // IPv4-IPv6 translation, RFC 6052
    Entry("64:ff9b:1::", 48, Reach::LeftOut), // local-use translation, RFC 8215
    Entry("100::", 64, Reach::LeftOut),       // discard-only, RFC 6666
    Entry("100:0:0:1::", 64, Reach::LeftOut), // dummy prefix, RFC 9780
    Entry("2001::", 23, Reach::LeftOut),      // IETF protocol assignments, RFC 2928
    Entry("2001::", 32, Reach::Kept),         // Teredo, RFC 4380, RFC 8190 (N/A)
    Entry("2001:1::1", 128, Reach::Kept),     // PCP anycast, RFC 7723
    Entry("2001:1::2", 128, Reach::Kept),     // TURN anycast, RFC 8155
    Entry("2001:1::3", 128, Reach::Kept),     // DNS-SD SRP anycast, RFC 9665
    Entry("2001:2::", 48, Reach::LeftOut),    // benchmarking, RFC 5180
    Entry("2001:3::", 32, Reach::Kept),       // AMT, RFC 7450
    Entry("2001:4:112::", 48, Reach::Kept),   // AS112-v6, RFC 7535
    Entry("2001:10::", 28, Reach::LeftOut),   // deprecated ORCHID, RFC 4843 (N/A)
    Entry("2001:20::", 28, Reach::Kept),      // ORCHIDv2, RFC 7343
    Entry("2001:30::", 28, Reach::Kept),      // drone remote ID tags, RFC 9374
    Entry("2001:db8::", 32, Reach::LeftOut),  // documentation, RFC 3849
    Entry("2002::", 16, Reach::Kept),         // 6to4, RFC 3056 (N/A)
    Entry("2620:4f:8000::", 48, Reach::Kept), // AS112 direct delegation, RFC 7534
    Entry("3fff::", 20, Reach::LeftOut),      // documentation, RFC 9637
    Entry("5f00::", 16, Reach::LeftOut),      // SRv6 SIDs, RFC 9602
    Entry("fc00::", 7, Reach::LeftOut),       // unique local, RFC 4193, RFC 8190
    Entry("fe80::", 10, Reach::LeftOut),      // link-local unicast, RFC 4291
    Entry("ff00::", 8, Reach::LeftOut),       // multicast, RFC 4291
};

constexpr Ipv6Address kLastIpv6{~std::uint64_t{0}, ~std::uint64_t{0}};

constexpr Ipv6Address Following(const Ipv6Address& address)
{
    return {address.high + (address.low == ~std::uint64_t{0} ? 1 : 0), address.low + 1};
}

constexpr Ipv6Address Preceding(const Ipv6Address& address)
{
    return {address.high - (address.low == 0 ? 1 : 0), address.low - 1};
}

std::vector<Ipv6Range> MakeSpecialPurposeIpv6()
{
    // The table cut where any entry begins or ends; each piece is judged by
    // the longest prefix that holds it.
    std::vector<Ipv6Address> cuts;
    for (const Ipv6Entry& entry : kSpecialPurposeIpv6) {
        const Ipv6Range range = PrefixRange(entry.prefix);
        cuts.push_back(range.first);
        if (range.last != kLastIpv6) {
            cuts.push_back(Following(range.last));
        }
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    std::vector<Ipv6Range> ranges;
    for (std::size_t i = 0; i < cuts.size(); ++i) {
        const Ipv6Range piece{cuts[i], i + 1 < cuts.size() ? Preceding(cuts[i + 1]) : kLastIpv6};
        const Ipv6Entry* holder = nullptr;
        for (const Ipv6Entry& entry : kSpecialPurposeIpv6) {
            const Ipv6Range range = PrefixRange(entry.prefix);
            if (range.first <= piece.first && piece.first <= range.last &&
                (holder == nullptr || entry.prefix.length > holder->prefix.length)) {
                holder = &entry;
            }
        }
        if (holder != nullptr && holder->reach == Reach::LeftOut) {
            ranges.push_back(piece);
        }
    }
    for (const AddressRange& range : kSpecialPurpose) {
        ranges.push_back({Ipv4MappedAddress(range.first), Ipv4MappedAddress(range.last)});
    }
    return Ipv6RangeTable(std::move(ranges)).Ranges();
}

constexpr std::uint32_t kBlocks = 1u << 16;
// Below this the whole table fits in a few cache lines anyway.
constexpr std::size_t kIndexedSize = 256;
// A large table marks the cells of the values' top 20 bits that any of its
// ranges reaches into, one bit each: 128 KiB, which stays in the cache
// where the ranges and the block index do not. Most addresses of a long
// list fall into an unmarked cell, answered by that one bit; the rest are
// searched for.
constexpr unsigned kCellBits = 20;
constexpr std::size_t kCells = std::size_t{1} << kCellBits;

// Marks the cells from `first` to `last`, both included.
void MarkCells(std::vector<std::uint64_t>& marked, std::size_t first, std::size_t last)
{
    while (first <= last) {
        const std::size_t word = first / 64;
        const std::size_t upTo = std::min(last, word * 64 + 63);
        const unsigned from = static_cast<unsigned>(first % 64);
        const unsigned count = static_cast<unsigned>(upTo - first + 1);
        marked[word] |= (count == 64 ? ~std::uint64_t{0} : ((std::uint64_t{1} << count) - 1))
                        << from;
        first = upTo + 1;
    }
}

} // namespace

std::optional<std::uint32_t> ParseDottedAddress(std::string_view text)
{
    return ParseDotted(text);
}

std::optional<std::uint32_t> ParseDottedAddress(std::u16string_view text)
{
    return ParseDotted(text);
}

std::span<const AddressRange> SpecialPurposeRanges()
{
    return kSpecialPurpose;
}

Ipv6Range PrefixRange(const Ipv6Prefix& prefix)
{
    const Ipv6Address mask = WithoutHostBits(kLastIpv6, prefix.length);
    const Ipv6Address first{prefix.network.high & mask.high, prefix.network.low & mask.low};
    return {first, {first.high | ~mask.high, first.low | ~mask.low}};
}

std::optional<AddressRange> MappedPart(const Ipv6Range& range)
{
    const Ipv6Address mappedFirst = Ipv4MappedAddress(0);
    const Ipv6Address mappedLast = Ipv4MappedAddress(~std::uint32_t{0});
    const Ipv6Address first = std::max(range.first, mappedFirst);
    const Ipv6Address last = std::min(range.last, mappedLast);
    if (last < first) {
        return std::nullopt;
    }
    return AddressRange{*MappedIpv4(first), *MappedIpv4(last)};
}

// What the table needs of a family's values: the last one, the one after a
// value below it, and a value's block (its top 16 bits).
struct AddressRangeTraits {
    static constexpr std::uint32_t kLast = UINT32_MAX;
    static constexpr std::uint32_t Following(std::uint32_t value) { return value + 1; }
    static constexpr std::size_t BlockOf(std::uint32_t value) { return value >> 16; }
    static constexpr std::size_t CellOf(std::uint32_t value) { return value >> (32 - kCellBits); }
};

struct Ipv6RangeTraits {
    static constexpr Ipv6Address kLast = kLastIpv6;
    static constexpr Ipv6Address Following(const Ipv6Address& value)
    {
        return core::Following(value);
    }
    static constexpr std::size_t BlockOf(const Ipv6Address& value) { return value.high >> 48; }
    static constexpr std::size_t CellOf(const Ipv6Address& value)
    {
        return static_cast<std::size_t>(value.high >> (64 - kCellBits));
    }
};

namespace {

// Sorted by where they begin (the order of ranges that begin alike does not
// matter: they are merged).
void SortByFirst(std::vector<Ipv6Range>& ranges)
{
    std::sort(ranges.begin(), ranges.end(),
              [](const Ipv6Range& a, const Ipv6Range& b) { return a.first < b.first; });
}

// A long list of IPv4 ranges by two counting passes over the halves of their
// first values, low half first: a list of 100 000 in a tenth of the time of a
// comparison sort, which took most of the time of reading it.
void SortByFirst(std::vector<AddressRange>& ranges)
{
    constexpr std::size_t kLeastCounted = 4096;
    if (ranges.size() < kLeastCounted) {
        std::sort(ranges.begin(), ranges.end(),
                  [](const AddressRange& a, const AddressRange& b) { return a.first < b.first; });
        return;
    }
    std::vector<AddressRange> other(ranges.size());
    std::vector<std::size_t> starts(std::size_t{1} << 16);
    for (const unsigned shift : {0u, 16u}) {
        std::fill(starts.begin(), starts.end(), 0);
        for (const AddressRange& range : ranges) {
            ++starts[range.first >> shift & 0xFFFF];
        }
        std::size_t at = 0;
        for (std::size_t& start : starts) {
            at += std::exchange(start, at);
        }
        for (const AddressRange& range : ranges) {
            other[starts[range.first >> shift & 0xFFFF]++] = range;
        }
        ranges.swap(other);
    }
}

} // namespace

template <class Range, class Traits>
RangeTable<Range, Traits>::RangeTable(std::vector<Range> ranges)
{
    SortByFirst(ranges);
    for (const Range& range : ranges) {
        assert(range.first <= range.last);
        // Adjacent too: last + 1 == first, without overflowing at the top.
        if (!m_ranges.empty() && (m_ranges.back().last == Traits::kLast ||
                                  range.first <= Traits::Following(m_ranges.back().last))) {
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
        while (i < m_ranges.size() && Traits::BlockOf(m_ranges[i].last) < block) {
            ++i;
        }
        m_blockStart[block] = static_cast<std::uint32_t>(i);
    }
    m_blockStart[kBlocks] = static_cast<std::uint32_t>(m_ranges.size());
    m_marked.assign(kCells / 64, 0);
    for (const Range& range : m_ranges) {
        MarkCells(m_marked, Traits::CellOf(range.first), Traits::CellOf(range.last));
    }
}

template <class Range, class Traits>
bool RangeTable<Range, Traits>::Contains(const Value& address) const
{
    auto from = m_ranges.begin();
    auto to = m_ranges.end();
    if (!m_blockStart.empty()) {
        const std::size_t cell = Traits::CellOf(address);
        if ((m_marked[cell / 64] >> (cell % 64) & 1) == 0) {
            return false;
        }
        // Ranges before the block's start end below the address; of those
        // after the next block's start only that one can begin in this block.
        const std::size_t block = Traits::BlockOf(address);
        from += m_blockStart[block];
        to = m_ranges.begin() + std::min<std::size_t>(m_blockStart[block + 1] + 1, m_ranges.size());
    }
    // The last range that begins at or below the address, by halves whose
    // choice is a conditional move rather than a branch: with a few ranges
    // a block, the outcome of each step is a coin toss.
    std::size_t count = static_cast<std::size_t>(to - from);
    if (count == 0) {
        return false;
    }
    const Range* base = &*from;
    while (count > 1) {
        const std::size_t half = count / 2;
        base = base[half].first <= address ? base + half : base;
        count -= half;
    }
    return base->first <= address && address <= base->last;
}

template class RangeTable<AddressRange, AddressRangeTraits>;
template class RangeTable<Ipv6Range, Ipv6RangeTraits>;

std::span<const Ipv6Range> SpecialPurposeIpv6Ranges()
{
    static const std::vector<Ipv6Range> ranges = MakeSpecialPurposeIpv6();
    return ranges;
}

} // namespace core
