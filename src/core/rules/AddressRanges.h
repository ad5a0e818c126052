// IPv4 addresses by value and sets of address ranges: the table that the list
// rules match addresses against, the plain dotted form they read, and the
// special-purpose ranges. Text is compared by value here, so 010.001.002.003
// is 10.1.2.3. Nothing here throws except std::bad_alloc.
#pragma once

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
class AddressRangeTable {
public:
    AddressRangeTable() = default;
    explicit AddressRangeTable(std::vector<AddressRange> ranges);

    bool Contains(std::uint32_t address) const;
    bool Empty() const { return m_ranges.empty(); }
    const std::vector<AddressRange>& Ranges() const { return m_ranges; }

private:
    std::vector<AddressRange> m_ranges;
    // For block b (addresses b << 16 up), the first range that ends in or
    // after it; block 65536 is the end. Empty for a small table.
    std::vector<std::uint32_t> m_blockStart;
};

// The non-global entries of the IANA IPv4 special-purpose address registry,
// plus the multicast block.
std::span<const AddressRange> SpecialPurposeRanges();

} // namespace core
