// The rules that leave addresses out of a loaded list: exclusion lists, the
// special-purpose ranges, and the addresses of earlier exports. They apply
// after the keep rule, so leaving an address out never changes
// whether another one occurs once. LoadListRules throws core::Error from
// reading a rule's file; applying them throws nothing but std::bad_alloc.
#pragma once

#include "core/rules/AddressRanges.h"
#include "core/scan/AddressKey.h"
#include "core/text/TakenLines.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace core {

// What the user chose.
struct ListRules {
    std::vector<std::filesystem::path> exclusionFiles;
    bool excludeSpecial = false;
    std::vector<std::filesystem::path> exportedDocuments;

    bool Empty() const
    {
        return exclusionFiles.empty() && !excludeSpecial && exportedDocuments.empty();
    }
};

enum class ListRuleKind { ExclusionList, SpecialRanges, ExportedDocument };

// One rule, read and ready to match: IPv4 keys against `ranges`, IPv6 keys
// against `ipv6Ranges` (ListRules.cpp says how the two families meet).
struct LoadedListRule {
    ListRuleKind kind;
    std::filesystem::path path; // empty for the special ranges
    AddressRangeTable ranges;
    Ipv6RangeTable ipv6Ranges;
};

// The rules in the order they are counted: exclusion lists, the special
// ranges, earlier exports, each list in the order given.
using LoadedListRules = std::vector<LoadedListRule>;

// Reads every file of the rules; the first that fails ends it.
LoadedListRules LoadListRules(const ListRules& rules);

// How many addresses each rule left out, rule by rule. An address that
// several rules cover counts for the first of them only.
using ListRuleCounts = std::vector<std::size_t>;

// Removes the addresses the rules cover from a loaded list (packed keys),
// keeping the order of the rest.
ListRuleCounts ApplyListRules(const LoadedListRules& rules, std::vector<AddressKey>& list);

// The same with each address's count beside it, removed in step.
ListRuleCounts ApplyListRules(const LoadedListRules& rules, std::vector<AddressKey>& list,
                              std::vector<std::uint64_t>& counts);

// The same for a list taken as it stands (--as-list): a line that is neither
// a plain dotted address nor a plain IPv6 address (ParseIpv6Address) is kept
// as it is.
ListRuleCounts ApplyListRules(const LoadedListRules& rules, std::vector<std::u16string>& lines);
// The same for the lines as TakenLines holds them.
ListRuleCounts ApplyListRules(const LoadedListRules& rules, TakenLines& lines);

} // namespace core
