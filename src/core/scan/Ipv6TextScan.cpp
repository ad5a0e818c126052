#include "core/scan/Ipv6TextScan.h"

#include "core/scan/Ipv6Pattern.h"
#include "core/text/LoneSurrogates.h"
#include "core/text/Unicode.h"

#include <algorithm>

namespace core {

Ipv6TextMatcher::Ipv6TextMatcher(Engine engine) : m_useJit(engine == Engine::Jit)
{
    // Compile now, so that the first Scan on a worker thread does not pay for it.
    detail::AnchoredIpv6Pattern();
}

std::size_t Ipv6TextMatcher::Scan(std::u16string_view buffer, std::size_t start, bool moreFollows,
                                  std::vector<Ipv6Address>& addresses,
                                  std::vector<std::uint64_t>* begins,
                                  std::vector<std::uint64_t>* ends)
{
    const std::size_t size = buffer.size();
    if (m_failed)
        return size;
    const std::u16string_view subject = WithoutLoneSurrogates(buffer, m_clean);

    // A token that begins before finalBefore is decided within the buffer:
    // its match, and the two characters after it, end before size.
    std::size_t finalBefore = size;
    if (moreFollows) {
        finalBefore = size > kLongestIpv6Token + 1 ? size - kLongestIpv6Token - 1 : 0;
        // The next buffer begins one character before the returned offset;
        // it must not begin inside a pair.
        if (finalBefore > 0 && IsLowSurrogate(subject[finalBefore]) &&
            IsHighSurrogate(subject[finalBefore - 1]))
            --finalBefore;
    }
    const auto isRun = [](char16_t c) { return detail::IsIpv6RunCharacter(c); };

    std::size_t position = std::min(start, size); // the next match starts here or later
    const Pcre2Regex& anchored = detail::AnchoredIpv6Pattern();
    for (std::size_t from = position;;) {
        const std::size_t colon = subject.find(u':', from);
        if (colon == subject.npos)
            break;
        std::size_t first = colon;
        while (first > 0 && colon - first < kLongestIpv6Token && isRun(subject[first - 1]))
            --first;
        if (first >= finalBefore)
            break;
        std::size_t end = colon + 1;
        while (end < size && isRun(subject[end]))
            ++end;
        from = end;
        // A token that begins before `position` began before the scan, or is
        // too long; the pattern's look back turns down every other start
        // inside a token.
        if (first < position || (first > 0 && isRun(subject[first - 1])))
            continue;
        const Pcre2Regex::Result found = anchored.Match(subject, first, m_matchData, m_useJit);
        if (found.status == Pcre2Regex::Status::Error) {
            m_failed = true;
            return size;
        }
        if (found.status == Pcre2Regex::Status::Match) {
            Ipv6Address address;
            detail::ParseIpv6(subject.data() + found.begin, found.end - found.begin, address);
            addresses.push_back(address);
            if (begins != nullptr)
                begins->push_back(found.begin);
            if (ends != nullptr)
                ends->push_back(found.end);
            position = found.end;
        }
    }
    return std::max(position, finalBefore);
}

void Ipv6TextStream::Scan(bool last, std::vector<Ipv6Address>& addresses,
                          std::vector<std::uint64_t>* begins, std::vector<std::uint64_t>* ends)
{
    const std::size_t reported = begins != nullptr ? begins->size() : 0;
    const std::size_t reportedEnds = ends != nullptr ? ends->size() : 0;
    const std::size_t resume = m_matcher.Scan(m_buffer, m_start, !last, addresses, begins, ends);
    if (begins != nullptr) {
        for (std::size_t i = reported; i < begins->size(); ++i)
            (*begins)[i] += m_base;
    }
    if (ends != nullptr) {
        for (std::size_t i = reportedEnds; i < ends->size(); ++i)
            (*ends)[i] += m_base;
    }
    if (last) {
        Reset();
        return;
    }
    const std::size_t keep = Ipv6TextMatcher::KeepFrom(resume);
    m_buffer.erase(0, keep);
    m_base += keep;
    m_start = resume - keep;
}

} // namespace core
