// The loader's result the slow and obvious way, for tests and fuzz targets to
// compare the engine with: the scan of the whole decoded text, then a count.
#pragma once

#include "core/scan/AddressKey.h"
#include "core/scan/AddressScanner.h"
#include "core/text/TextDecoder.h"
#include "core/text/TextLines.h"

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
