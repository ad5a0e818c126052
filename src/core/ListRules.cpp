/*
 * Turns the chosen rules into address range tables, then erases from a list the entries those
 * tables cover and counts the removals per rule. Tables are loaded in a fixed order: exclusion
 * files, special ranges, exported documents. Counts are matched to rules by index alone, so read
 * them against the same loaded rules.
 */
#include "core/ListRules.h"

#include "core/AddressKey.h"
#include "core/ExclusionList.h"
#include "core/ExportedAddresses.h"

#include <algorithm>
#include <optional>

namespace core {

namespace {

// The index of the first rule that covers the address.
std::optional<std::size_t> CoveringRule(const LoadedListRules& rules, std::uint32_t address)
{
    // Order decides who gets the count: an address covered by rules 0 and 2 counts for 0 only, so
    // the counts add up to the number of entries removed.
    for (std::size_t i = 0; i < rules.size(); ++i) {
        if (rules[i].ranges.Contains(address)) {
            return i;
        }
    }
    return std::nullopt;
}

template <class Item, class ValueOf>
ListRuleCounts Apply(const LoadedListRules& rules, std::vector<Item>& list, ValueOf valueOf)
{
    ListRuleCounts counts(rules.size(), 0);
    if (rules.empty()) {
        return counts;
    }
    std::erase_if(list, [&](const Item& item) {
        const std::optional<std::uint32_t> value = valueOf(item);
        // Without a value there is nothing to look up, so the item stays and no count changes.
        if (!value) {
            return false;
        }
        const std::optional<std::size_t> rule = CoveringRule(rules, *value);
        if (rule) {
            ++counts[*rule];
        }
        return rule.has_value();
    });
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
        // Equal bounds make each address a range of its own, so documents are matched like
        // exclusion lists.
        for (const std::uint32_t address : ReadExportedAddresses(path)) {
            ranges.push_back({address, address});
        }
        loaded.push_back({ListRuleKind::ExportedDocument, path, AddressRangeTable(ranges)});
    }
    return loaded;
}

ListRuleCounts ApplyListRules(const LoadedListRules& rules, std::vector<AddressKey>& list)
{
    // A key always yields a value, so the keep-if-empty branch applies only to text lines.
    return Apply(rules, list,
                 [](AddressKey key) { return std::optional<std::uint32_t>(AddressValue(key)); });
}

ListRuleCounts ApplyListRules(const LoadedListRules& rules, std::vector<std::u16string>& lines)
{
    return Apply(rules, lines, [](const std::u16string& line) { return ParseDottedAddress(line); });
}

} // namespace core
