#include "core/rules/ListRules.h"

#include "core/rules/ExclusionList.h"
#include "core/rules/ExportedAddresses.h"
#include "core/scan/AddressKey.h"
#include "core/scan/Ipv6Keys.h"

#include "parallel/Workers.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <optional>

namespace core {

namespace {

// What the rules look an item up by: its IPv4 or its IPv6 value.
struct Probe {
    bool ipv6 = false;
    std::uint32_t ipv4Value = 0;
    Ipv6Address ipv6Value;
};

// The value of each group of up to three digit nibbles of a key (a digit d
// packed as d + 1, absent ones above as 0), by the twelve bits that hold it.
struct OctetValues {
    std::array<std::uint16_t, 4096> of{};
    constexpr OctetValues()
    {
        for (unsigned bits = 0; bits < 4096; ++bits) {
            unsigned value = 0;
            for (int shift = 8; shift >= 0; shift -= 4) {
                const unsigned nibble = bits >> shift & 0xF;
                value = nibble == 0 ? value : value * 10 + (nibble - 1);
            }
            of[bits] = static_cast<std::uint16_t>(value);
        }
    }
};
constexpr OctetValues kOctetValues;

// AddressValue without a loop over the characters: the three full stops
// found at once (the nibbles that equal a full stop's are the zero ones of
// the key XOR 0xB…B), each number between them looked up by its nibbles.
// A long list takes one of these for every address, against every rule.
std::uint32_t Ipv4ValueOf(AddressKey key)
{
    constexpr std::uint64_t kDots = 0xBBBB'BBBB'BBBB'BBBBULL;
    constexpr std::uint64_t kLow = 0x7777'7777'7777'7777ULL;
    const std::uint64_t x = key ^ kDots;
    // The top bit of a nibble is set where the nibble is not zero.
    const std::uint64_t nonzero = (((x & kLow) + kLow) | x) & ~kLow;
    std::uint64_t dots = ~nonzero & ~kLow;
    if (std::popcount(dots) != 3) {
        return AddressValue(key); // not a plain dotted address's key
    }
    std::uint32_t value = 0;
    unsigned from = 0; // the lowest bit of the number that comes next
    for (int octet = 0; octet < 4; ++octet) {
        const unsigned to = octet < 3 ? static_cast<unsigned>(std::countr_zero(dots)) - 3 : 64;
        const std::uint64_t bits =
            to - from >= 64 ? key >> from : (key >> from) & ((std::uint64_t{1} << (to - from)) - 1);
        value |= std::uint32_t{kOctetValues.of[bits & 0xFFF]} << (8 * octet);
        from = to + 4;
        dots &= dots - 1;
    }
    return value;
}

Probe ProbeOf(AddressKey key)
{
    if (IsIpv6Key(key)) {
        return {true, 0, Ipv6OfKey(key)};
    }
    return {false, Ipv4ValueOf(key), {}};
}

std::optional<Probe> ProbeOf(std::u16string_view line)
{
    if (const std::optional<std::uint32_t> value = ParseDottedAddress(line)) {
        return Probe{false, *value, {}};
    }
    if (const std::optional<Ipv6Address> value = ParseIpv6Address(line)) {
        return Probe{true, 0, *value};
    }
    return std::nullopt;
}

// The index of the first rule that covers the address.
std::optional<std::size_t> CoveringRule(const LoadedListRules& rules, const Probe& address)
{
    for (std::size_t i = 0; i < rules.size(); ++i) {
        if (address.ipv6 ? rules[i].ipv6Ranges.Contains(address.ipv6Value)
                         : rules[i].ranges.Contains(address.ipv4Value)) {
            return i;
        }
    }
    return std::nullopt;
}

// An IPv4 range covers IPv4 keys and an IPv6 range IPv6 keys; besides, the
// part of an IPv6 range inside ::ffff:0:0/96 covers the IPv4 keys of the
// addresses it maps, since with both families a mapped address in a log is
// counted as its IPv4 key (::ffff:10.0.0.0/104 leaves out 10.1.2.3). An IPv4
// range covers no IPv6 key, a mapped one (IPv6 alone) neither.
LoadedListRule MakeRule(ListRuleKind kind, std::filesystem::path path,
                        std::vector<AddressRange> ipv4, std::vector<Ipv6Range> ipv6)
{
    for (const Ipv6Range& range : ipv6) {
        if (const std::optional<AddressRange> mapped = MappedPart(range)) {
            ipv4.push_back(*mapped);
        }
    }
    return {kind, std::move(path), AddressRangeTable(std::move(ipv4)),
            Ipv6RangeTable(std::move(ipv6))};
}

// Which rule covers each item (rules.size() for none), worked out on every
// thread for a long list: a list of a large log against large tables is a
// few million lookups.
template <class Item, class ValueOf>
std::vector<std::uint32_t> CoveringRules(const LoadedListRules& rules,
                                         const std::vector<Item>& list, ValueOf valueOf)
{
    const auto none = static_cast<std::uint32_t>(rules.size());
    std::vector<std::uint32_t> covering(list.size(), none);
    constexpr std::size_t kStretch = std::size_t{1} << 14;
    const std::size_t stretches = (list.size() + kStretch - 1) / kStretch;
    parallel::ForEachIndex(stretches, parallel::UsableCpuCount(), [&](std::size_t stretch) {
        const std::size_t from = stretch * kStretch;
        const std::size_t to = std::min(list.size(), from + kStretch);
        for (std::size_t i = from; i < to; ++i) {
            if (const std::optional<Probe> value = valueOf(list[i])) {
                if (const std::optional<std::size_t> rule = CoveringRule(rules, *value)) {
                    covering[i] = static_cast<std::uint32_t>(*rule);
                }
            }
        }
    });
    return covering;
}

// `beside` (none, or as long as the list) loses the same items.
template <class Item, class ValueOf>
ListRuleCounts Apply(const LoadedListRules& rules, std::vector<Item>& list, ValueOf valueOf,
                     std::vector<std::uint64_t>* beside = nullptr)
{
    ListRuleCounts counts(rules.size(), 0);
    if (rules.empty()) {
        return counts;
    }
    const std::vector<std::uint32_t> covering = CoveringRules(rules, list, valueOf);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (covering[i] < rules.size()) {
            ++counts[covering[i]];
        } else {
            if (kept != i) {
                list[kept] = std::move(list[i]);
                if (beside != nullptr) {
                    (*beside)[kept] = (*beside)[i];
                }
            }
            ++kept;
        }
    }
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(kept), list.end());
    if (beside != nullptr) {
        beside->resize(kept);
    }
    return counts;
}

} // namespace

LoadedListRules LoadListRules(const ListRules& rules)
{
    LoadedListRules loaded;
    for (const auto& path : rules.exclusionFiles) {
        ExclusionEntries entries = ReadExclusionList(path);
        loaded.push_back(MakeRule(ListRuleKind::ExclusionList, path, std::move(entries.ipv4),
                                  std::move(entries.ipv6)));
    }
    if (rules.excludeSpecial) {
        const auto special = SpecialPurposeRanges();
        const auto specialIpv6 = SpecialPurposeIpv6Ranges();
        loaded.push_back(MakeRule(ListRuleKind::SpecialRanges, {}, {special.begin(), special.end()},
                                  {specialIpv6.begin(), specialIpv6.end()}));
    }
    for (const auto& path : rules.exportedDocuments) {
        const ExportedAddresses addresses = ReadExportedAddresses(path);
        std::vector<AddressRange> ipv4;
        ipv4.reserve(addresses.ipv4.size());
        for (const std::uint32_t address : addresses.ipv4) {
            ipv4.push_back({address, address});
        }
        std::vector<Ipv6Range> ipv6;
        ipv6.reserve(addresses.ipv6.size());
        for (const Ipv6Address& address : addresses.ipv6) {
            ipv6.push_back({address, address});
        }
        loaded.push_back(
            MakeRule(ListRuleKind::ExportedDocument, path, std::move(ipv4), std::move(ipv6)));
    }
    return loaded;
}

ListRuleCounts ApplyListRules(const LoadedListRules& rules, std::vector<AddressKey>& list)
{
    return Apply(rules, list, [](AddressKey key) { return std::optional<Probe>(ProbeOf(key)); });
}

ListRuleCounts ApplyListRules(const LoadedListRules& rules, std::vector<AddressKey>& list,
                              std::vector<std::uint64_t>& counts)
{
    return Apply(
        rules, list, [](AddressKey key) { return std::optional<Probe>(ProbeOf(key)); }, &counts);
}

ListRuleCounts ApplyListRules(const LoadedListRules& rules, std::vector<std::u16string>& lines)
{
    return Apply(rules, lines, [](const std::u16string& line) { return ProbeOf(line); });
}

ListRuleCounts ApplyListRules(const LoadedListRules& rules, TakenLines& lines)
{
    ListRuleCounts counts(rules.size(), 0);
    for (std::vector<AddressKey>& block : lines.EntryBlocks()) {
        const ListRuleCounts inBlock = Apply(rules, block, [](AddressKey entry) {
            return TakenLines::IsKey(entry) ? std::optional<Probe>(ProbeOf(entry)) : std::nullopt;
        });
        for (std::size_t i = 0; i < counts.size(); ++i) {
            counts[i] += inBlock[i];
        }
    }
    // A plain IPv6 address is a text line, so that it is written as it
    // stands; only IPv6 ranges can cover one.
    if (std::any_of(rules.begin(), rules.end(),
                    [](const LoadedListRule& rule) { return !rule.ipv6Ranges.Empty(); })) {
        lines.LeaveOutTextLines([&](std::u16string_view line) {
            const std::optional<Ipv6Address> value = ParseIpv6Address(line);
            if (!value) {
                return false;
            }
            const std::optional<std::size_t> rule = CoveringRule(rules, Probe{true, 0, *value});
            if (rule) {
                ++counts[*rule];
            }
            return rule.has_value();
        });
    }
    return counts;
}

} // namespace core
