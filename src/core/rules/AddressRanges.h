// IPv4 addresses by value and sets of address ranges of either family: the
// tables that the list rules match addresses against, the plain dotted form
// they read, and the special-purpose ranges. Text is compared by value here,
// so 010.001.002.003 is 10.1.2.3. Nothing here throws except std::bad_alloc.
#pragma once

// Qt 6.4's moc, which reads this header where a window's header includes the
// list rules, cannot parse GCC 12's <compare> that Ipv6Address.h includes;
// it needs none of the types here.
#ifndef Q_MOC_RUN
#include "core/scan/Ipv6Address.h"
#endif

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace core {

struct AddressRange {
    std::uint32_t first;
    std::uint32_t last; // inclusive

    friend bool operator==(const AddressRange&, const AddressRange&) = default;
};

// The value of a plain dotted address: four decimal numbers of one to three
// digits, each at most 255, and nothing else (no blanks, sign or port).
std::optional<std::uint32_t> ParseDottedAddress(std::string_view text);
std::optional<std::uint32_t> ParseDottedAddress(std::u16string_view text);

// The range of a prefix length of 0 to 32 over a network address; host bits
// of `network` are ignored.
constexpr AddressRange CidrRange(std::uint32_t network, unsigned prefixLength)
{
    const std::uint32_t hostBits = prefixLength >= 32 ? 0 : ~std::uint32_t{0} >> prefixLength;
    return {network & ~hostBits, network | hostBits};
}

// Ranges sorted and merged (overlapping and adjacent ones become one), so a
// lookup is one binary search whatever the number of ranges. A large table
// also keeps where each /16 block's ranges begin, so that the search runs
// over a few neighbouring entries instead of jumping across the whole table
// (one cache miss instead of seventeen for 100 000 ranges).
// The table of IPv4 ranges (RangeTable below).
struct AddressRangeTraits;
template <class Range, class Traits> class RangeTable;
using AddressRangeTable = RangeTable<AddressRange, AddressRangeTraits>;

// The non-global entries of the IANA IPv4 special-purpose address registry,
// plus the multicast block.
std::span<const AddressRange> SpecialPurposeRanges();

struct Ipv6Range {
    Ipv6Address first;
    Ipv6Address last; // inclusive

    friend bool operator==(const Ipv6Range&, const Ipv6Range&) = default;
};

// The addresses of a prefix; host bits of its network are ignored.
Ipv6Range PrefixRange(const Ipv6Prefix& prefix);

// The IPv4 addresses whose mapped addresses (::ffff:0:0/96) lie in the range,
// if any do.
std::optional<AddressRange> MappedPart(const Ipv6Range& range);

// The IPv6 counterpart of AddressRangeTable, the blocks those of the first 16
// bits (2a00::/16).
struct Ipv6RangeTraits;
using Ipv6RangeTable = RangeTable<Ipv6Range, Ipv6RangeTraits>;

// Either family's table: ranges sorted and merged, a lookup one binary search
// over the values, and for a large table where each of the 65536 blocks of
// the values' top 16 bits begins, and which of the cells of their top 20 bits
// any range reaches into (a value in none is in no range, told by one bit).
// Made for AddressRange and Ipv6Range only.
template <class Range, class Traits> class RangeTable {
public:
    using Value = decltype(Range::first);

    RangeTable() = default;
    explicit RangeTable(std::vector<Range> ranges);

    bool Contains(const Value& address) const;
    bool Empty() const { return m_ranges.empty(); }
    const std::vector<Range>& Ranges() const { return m_ranges; }

private:
    std::vector<Range> m_ranges;
    // For block b, the first range that ends in or after it; block 65536 is
    // the end. Empty for a small table.
    std::vector<std::uint32_t> m_blockStart;
    // Of a large table: a bit for each cell of the values' top 20 bits, set
    // where a range reaches into it (AddressRanges.cpp).
    std::vector<std::uint64_t> m_marked;
};

// The addresses of the IANA IPv6 special-purpose address registry whose most
// specific entry is not globally reachable, plus multicast, as sorted and
// merged ranges. Of ::ffff:0:0/96 only the mapped addresses of the IPv4
// ranges above are among them (AddressRanges.cpp says why).
std::span<const Ipv6Range> SpecialPurposeIpv6Ranges();

} // namespace core
