// The loader's result the slow and obvious way, for tests and fuzz targets to
// compare the engine with: the scan of the whole decoded text, then a count.
#pragma once

#include "core/scan/AddressFamily.h"
#include "core/scan/AddressKey.h"
#include "core/scan/AddressMatcher.h"
#include "core/scan/AddressScanner.h"
#include "core/scan/Ipv6Address.h"
#include "core/scan/Ipv6TextScan.h"
#include "core/text/TextDecoder.h"
#include "core/text/TextLines.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

// Every strict match of the file's text form; throws as the decoder does.
inline std::vector<std::u16string> ReferenceMatches(std::string_view bytes)
{
    return core::FindAddresses(core::JoinLines(core::SplitLines(core::DecodeText(bytes))),
                               core::AddressPattern::Strict);
}

// The same for the families a load looks for: each family's PCRE2 matcher
// over the whole text, merged by offset; an IPv4 match inside an IPv6 one is
// part of it, and with both families an IPv4-mapped address is its IPv4
// address.
inline std::vector<std::u16string> ReferenceMatches(std::string_view bytes,
                                                    core::AddressFamilies families)
{
    const std::u16string text = core::JoinLines(core::SplitLines(core::DecodeText(bytes)));
    struct Found {
        std::uint64_t begin;
        std::uint64_t end;
        std::u16string v4;
        core::Ipv6Address v6;
        bool ipv6;
    };
    std::vector<Found> all;
    if (core::ScansIpv4(families)) {
        core::AddressMatcher matcher;
        matcher.Scan(text, 0, false, [&all](const core::AddressMatch& match) {
            all.push_back({match.begin, match.end, std::u16string(match.text), {}, false});
        });
    }
    if (core::ScansIpv6(families)) {
        core::Ipv6TextMatcher matcher;
        std::vector<core::Ipv6Address> values;
        std::vector<std::uint64_t> begins;
        std::vector<std::uint64_t> ends;
        matcher.Scan(text, 0, false, values, &begins, &ends);
        for (std::size_t i = 0; i < values.size(); ++i) {
            all.push_back({begins[i], ends[i], {}, values[i], true});
        }
    }
    std::stable_sort(all.begin(), all.end(),
                     [](const Found& a, const Found& b) { return a.begin < b.begin; });
    std::vector<std::u16string> merged;
    std::uint64_t lastV6End = 0;
    for (const Found& found : all) {
        if (found.ipv6) {
            lastV6End = found.end;
            const auto mapped = core::MappedIpv4(found.v6);
            merged.push_back(mapped && families == core::AddressFamilies::Both
                                 ? core::UnpackAddress(core::PackAddressValue(*mapped))
                                 : core::FormatIpv6Address(found.v6));
        } else if (found.begin >= lastV6End) {
            merged.push_back(found.v4);
        }
    }
    return merged;
}

// The addresses that occur exactly once, in order.
inline std::vector<std::u16string> OccurringOnce(const std::vector<std::u16string>& all)
{
    std::map<std::u16string_view, int> counts;
    for (const auto& address : all) {
        ++counts[address];
    }
    std::vector<std::u16string> once;
    for (const auto& address : all) {
        if (counts[address] == 1) {
            once.push_back(address);
        }
    }
    return once;
}

inline std::vector<std::u16string> Texts(const std::vector<core::AddressKey>& keys)
{
    std::vector<std::u16string> texts;
    texts.reserve(keys.size());
    for (const core::AddressKey key : keys) {
        texts.push_back(core::UnpackAddress(key));
    }
    return texts;
}

} // namespace testing_support
