#include "core/scan/Ipv6Pattern.h"

#include "core/scan/Pcre2Regex.h"
#include "core/text/LoneSurrogates.h"

#include <cassert>

namespace core {

namespace {

std::u16string BuildPattern()
{
    const std::u16string h16 = u"[0-9A-Fa-f]{1,4}";
    // The strict IPv4 pattern's octet.
    const std::u16string octet = u"(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)";
    const std::u16string ipv4 = octet + u"\\." + octet + u"\\." + octet + u"\\." + octet;
    const std::u16string ls32 = u"(?:" + h16 + u":" + h16 + u"|" + ipv4 + u")";
    // n groups, each with its colon after it.
    const auto groups = [&](int n) {
        return u"(?:" + h16 + u":){" + std::u16string(1, static_cast<char16_t>(u'0' + n)) + u"}";
    };
    // [ *n( h16 ":" ) h16 ]: at most n + 1 groups before `::`.
    const auto before = [&](int n) {
        return u"(?:(?:" + h16 + u":){0," + std::u16string(1, static_cast<char16_t>(u'0' + n)) +
               u"}" + h16 + u")?";
    };
    // RFC 3986 section 3.2.2, IPv6address, in its order.
    const std::u16string endingInDigit[] = {
        groups(6) + ls32,
        u"::" + groups(5) + ls32,
        u"(?:" + h16 + u")?::" + groups(4) + ls32,
        before(1) + u"::" + groups(3) + ls32,
        before(2) + u"::" + groups(2) + ls32,
        before(3) + u"::" + h16 + u":" + ls32,
        before(4) + u"::" + ls32,
        before(5) + u"::" + h16,
    };
    const std::u16string endingInColons = before(6) + u"::";

    // No run character before; after, none, or for a match that ends in a
    // digit a full stop or colon and then none. `::` alone is left out.
    const std::u16string run = u"[\\w:.]";
    std::u16string pattern = u"(?<!" + run + u")(?!::(?!" + run + u"))(?:(?:";
    for (std::size_t i = 0; i < std::size(endingInDigit); ++i)
        pattern += (i > 0 ? u"|" : u"") + endingInDigit[i];
    pattern += u")(?=[.:]?(?!" + run + u"))|" + endingInColons + u"(?!" + run + u"))";
    return pattern;
}

} // namespace

const std::u16string& Ipv6AddressPattern()
{
    static const std::u16string pattern = BuildPattern();
    return pattern;
}

std::vector<std::u16string> FindIpv6Addresses(std::u16string_view text, Engine engine)
{
    std::u16string scratch;
    const std::u16string_view subject = WithoutLoneSurrogates(text, scratch);
    const Pcre2Regex& regex = detail::CompiledIpv6Pattern();
    Pcre2MatchData matchData;
    std::vector<std::u16string> results;
    for (std::size_t position = 0;;) {
        const Pcre2Regex::Result found =
            regex.Match(subject, position, matchData, engine == Engine::Jit);
        if (found.status != Pcre2Regex::Status::Match)
            break;
        results.emplace_back(subject.substr(found.begin, found.end - found.begin));
        // The pattern matches no empty stretch; stopping beats looping for ever.
        assert(found.end > found.begin);
        if (found.end <= position)
            break;
        position = found.end;
    }
    return results;
}

namespace detail {

const Pcre2Regex& CompiledIpv6Pattern()
{
    static const Pcre2Regex regex(Ipv6AddressPattern());
    return regex;
}

const Pcre2Regex& AnchoredIpv6Pattern()
{
    static const Pcre2Regex regex(Ipv6AddressPattern(), Pcre2Regex::Anchoring::Anchored);
    return regex;
}

} // namespace detail

} // namespace core
