#include "core/scan/AddressPatterns.h"

#include "core/scan/Pcre2Regex.h"

namespace core {

std::u16string_view PatternText(AddressPattern pattern)
{
    return pattern == AddressPattern::Strict ? StrictAddressPattern : LooseAddressPattern;
}

namespace detail {

const Pcre2Regex& CompiledPattern(AddressPattern pattern)
{
    if (pattern == AddressPattern::Strict) {
        static const Pcre2Regex strict(StrictAddressPattern);
        return strict;
    }
    static const Pcre2Regex loose(LooseAddressPattern);
    return loose;
}

const Pcre2Regex& AnchoredStrictPattern()
{
    static const Pcre2Regex anchored(StrictAddressPattern, Pcre2Regex::Anchoring::Anchored);
    return anchored;
}

} // namespace detail

} // namespace core
