// The IPv6 rule's scan (Ipv6Pattern.h) of a UTF-16 text that arrives in
// pieces: PCRE2 decides each match, tried at the start of each token that
// holds a colon. One matcher per thread; the compiled pattern is shared.
// Throws only std::bad_alloc; an engine error ends a scan with the results
// found so far.
#pragma once

#include "core/scan/AddressPatterns.h"
#include "core/scan/Ipv6Address.h"
#include "core/scan/Pcre2Regex.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace core {

// The contract of AddressMatcher::Scan (AddressMatcher.h): buffer[0, start)
// is context only (the character before start, for the rule's look back),
// and with moreFollows only the matches no later text can change are
// reported; the returned offset R says how far, and the next buffer begins at
// KeepFrom(R). R is at least buffer.size() - kLongestIpv6Token - 1, or one
// less to keep a surrogate pair whole. Each match's value goes to
// `addresses`, its offsets in the buffer to `begins` and `ends` when given.
class Ipv6TextMatcher {
public:
    explicit Ipv6TextMatcher(Engine engine = Engine::Jit);

    std::size_t Scan(std::u16string_view buffer, std::size_t start, bool moreFollows,
                     std::vector<Ipv6Address>& addresses, std::vector<std::uint64_t>* begins,
                     std::vector<std::uint64_t>* ends = nullptr);

    static constexpr std::size_t KeepFrom(std::size_t resume)
    {
        return resume > 0 ? resume - 1 : 0;
    }

    bool Failed() const { return m_failed; }

private:
    bool m_useJit;
    Pcre2MatchData m_matchData;
    std::u16string m_clean; // the buffer with unpaired surrogates replaced, when it has any
    bool m_failed = false;
};

// Drives a matcher over a text in pieces written behind the undecided tail
// (Tail()). Offsets count code units from the text's start.
class Ipv6TextStream {
public:
    explicit Ipv6TextStream(Ipv6TextMatcher& matcher) : m_matcher(matcher) {}

    std::u16string& Tail() { return m_buffer; }

    // `last` says that the text ends here; the stream then starts afresh.
    void Scan(bool last, std::vector<Ipv6Address>& addresses,
              std::vector<std::uint64_t>* begins = nullptr,
              std::vector<std::uint64_t>* ends = nullptr);

    void Reset()
    {
        m_buffer.clear();
        m_base = m_start = 0;
    }

private:
    Ipv6TextMatcher& m_matcher;
    std::u16string m_buffer;
    std::size_t m_base = 0;  // offset of m_buffer[0] in the whole text
    std::size_t m_start = 0; // where the next scan of m_buffer begins
};

} // namespace core
