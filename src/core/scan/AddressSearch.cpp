#include "core/scan/AddressSearch.h"

#include "core/scan/Pcre2Regex.h"
#include "core/text/LoneSurrogates.h"

#include <cassert>

namespace core {

void ForEachAddress(std::u16string_view text, AddressPattern pattern,
                    const std::function<void(std::u16string_view)>& onMatch, Engine engine)
{
    std::u16string scratch;
    const std::u16string_view subject = WithoutLoneSurrogates(text, scratch);
    const Pcre2Regex& regex = detail::CompiledPattern(pattern);
    Pcre2MatchData matchData;
    std::size_t position = 0;
    for (;;) {
        const Pcre2Regex::Result found =
            regex.Match(subject, position, matchData, engine == Engine::Jit);
        if (found.status != Pcre2Regex::Status::Match)
            break;
        onMatch(subject.substr(found.begin, found.end - found.begin));
        // Neither pattern matches an empty stretch; stopping beats looping for ever.
        assert(found.end > found.begin);
        if (found.end <= position)
            break;
        position = found.end;
    }
}

std::vector<std::u16string> FindAddresses(std::u16string_view text, AddressPattern pattern,
                                          Engine engine)
{
    std::vector<std::u16string> results;
    ForEachAddress(
        text, pattern, [&results](std::u16string_view match) { results.emplace_back(match); },
        engine);
    return results;
}

} // namespace core
