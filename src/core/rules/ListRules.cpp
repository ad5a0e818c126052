#include "core/rules/ListRules.h"

#include "core/rules/ExclusionList.h"
#include "core/rules/ExportedAddresses.h"
#include "core/scan/AddressKey.h"

#include "parallel/Workers.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace core {

namespace {

// The index of the first rule that covers the address.
std::optional<std::size_t> CoveringRule(const LoadedListRules& rules, std::uint32_t address)
{
    for (std::size_t i = 0; i < rules.size(); ++i) {
        if (rules[i].ranges.Contains(address)) {
            return i;
        }
    }
    return std::nullopt;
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
            if (const std::optional<std::uint32_t> value = valueOf(list[i])) {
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
        loaded.push_back(
            {ListRuleKind::ExclusionList, path, AddressRangeTable(ReadExclusionList(path))});
    }
    if (rules.excludeSpecial) {
        const auto special = SpecialPurposeRanges();
        loaded.push_back(
            {ListRuleKind::SpecialRanges, {}, AddressRangeTable({special.begin(), special.end()})});
    }
    for (const auto& path : rules.exportedDocuments) {
        std::vector<AddressRange> ranges;
        for (const std::uint32_t address : ReadExportedAddresses(path)) {
            ranges.push_back({address, address});
        }
        loaded.push_back({ListRuleKind::ExportedDocument, path, AddressRangeTable(ranges)});
    }
    return loaded;
}

ListRuleCounts ApplyListRules(const LoadedListRules& rules, std::vector<AddressKey>& list)
{
    return Apply(rules, list,
                 [](AddressKey key) { return std::optional<std::uint32_t>(AddressValue(key)); });
}

ListRuleCounts ApplyListRules(const LoadedListRules& rules, std::vector<AddressKey>& list,
                              std::vector<std::uint64_t>& counts)
{
    return Apply(
        rules, list, [](AddressKey key) { return std::optional<std::uint32_t>(AddressValue(key)); },
        &counts);
}

ListRuleCounts ApplyListRules(const LoadedListRules& rules, std::vector<std::u16string>& lines)
{
    return Apply(rules, lines, [](const std::u16string& line) { return ParseDottedAddress(line); });
}

ListRuleCounts ApplyListRules(const LoadedListRules& rules, TakenLines& lines)
{
    ListRuleCounts counts(rules.size(), 0);
    for (std::vector<AddressKey>& block : lines.EntryBlocks()) {
        const ListRuleCounts inBlock = Apply(rules, block, [](AddressKey entry) {
            return entry == TakenLines::kTextLine
                       ? std::nullopt
                       : std::optional<std::uint32_t>(AddressValue(entry));
        });
        for (std::size_t i = 0; i < counts.size(); ++i) {
            counts[i] += inBlock[i];
        }
    }
    return counts;
}

} // namespace core
