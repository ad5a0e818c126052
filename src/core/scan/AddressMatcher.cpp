#include "core/scan/AddressMatcher.h"

#include "core/scan/StrictPrefilter.h"
#include "core/text/LoneSurrogates.h"
#include "core/text/Unicode.h"

#include <algorithm>

namespace core {

namespace {

// Matches starting before the returned offset do not depend on text after
// the buffer: s < size - window puts s + window inside it.
std::size_t FinalBefore(std::u16string_view subject, bool moreFollows)
{
    const std::size_t size = subject.size();
    if (!moreFollows)
        return size;
    std::size_t finalBefore = size > kStrictWindow ? size - kStrictWindow : 0;
    // The next buffer begins one character before the returned offset; it
    // must not begin inside a pair.
    if (finalBefore > 0 && IsLowSurrogate(subject[finalBefore]) &&
        IsHighSurrogate(subject[finalBefore - 1]))
        --finalBefore;
    return finalBefore;
}

// Where a match with its first full stop at `dot` starts: where the run of
// digits before it starts, since \b forbids a digit before a match. A run of
// four digits or more cannot be a first number; then dot - 4.
std::size_t FirstNumberStart(std::u16string_view subject, std::size_t dot)
{
    std::size_t first = dot - 1;
    while (first > 0 && dot - first < 4 && detail::IsAsciiDigit(subject[first - 1]))
        --first;
    return first;
}

} // namespace

AddressMatcher::AddressMatcher(Engine engine) : m_useJit(engine == Engine::Jit)
{
    // Compile now, so that the first Scan on a worker thread does not pay for it.
    detail::AnchoredStrictPattern();
}

AddressMatcher::~AddressMatcher() = default;

std::size_t AddressMatcher::ScanBuffer(std::u16string_view buffer, std::size_t start,
                                       bool moreFollows, Sink sink, void* context)
{
    const std::size_t size = buffer.size();
    if (m_failed)
        return size;
    const std::u16string_view subject = WithoutLoneSurrogates(buffer, m_clean);
    const auto report = [&](const Pcre2Regex::Result& found) {
        sink(context,
             {found.begin, found.end, subject.substr(found.begin, found.end - found.begin)});
    };

    const std::size_t finalBefore = FinalBefore(subject, moreFollows);
    std::size_t position = std::min(start, size);

    const Pcre2Regex& anchored = detail::AnchoredStrictPattern();
    detail::FullStopFinder finder(subject);
    std::size_t from = position + 1;
    for (std::size_t dot; (dot = finder.Next(from)) != subject.npos;) {
        const std::size_t first = FirstNumberStart(subject, dot);
        if (first >= finalBefore)
            break;
        from = dot + 1;
        if (dot - first == 4 || first < position || !detail::HasAddressShape(subject, dot))
            continue;
        const Pcre2Regex::Result found = anchored.Match(subject, first, m_matchData, m_useJit);
        if (found.status == Pcre2Regex::Status::Error) {
            m_failed = true;
            return size;
        }
        if (found.status == Pcre2Regex::Status::Match) {
            report(found);
            position = found.end;
            from = position + 1;
        }
    }
    return std::max(position, finalBefore);
}

} // namespace core
