// The strict scan of FindAddresses (AddressSearch.h) for large UTF-16 texts
// that arrive in pieces: the matcher and the stream that drives it. PCRE2
// decides each match, at the few places the prefilter (StrictPrefilter.h)
// leaves. Throws only std::bad_alloc; an engine error ends a scan with the
// results found so far.
#pragma once

#include "core/scan/AddressPatterns.h"
#include "core/scan/Pcre2Regex.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

namespace core {

// One match reported by AddressMatcher. The offsets count code units of the
// buffer handed to Scan; text is the matched stretch as FindAddresses would
// return it (unpaired surrogates read U+FFFD). text points into the buffer or
// into the matcher and is valid only during the callback.
struct AddressMatch {
    std::size_t begin;
    std::size_t end;
    std::u16string_view text;
};

// The strict scan of FindAddresses for large texts: a text can be handed over
// in pieces, each match is reported through a callback without allocating,
// and the matcher skips ahead to the few places where an address can stand.
// One matcher per thread; the compiled pattern behind it is shared.
//
// Chunk contract of Scan(buffer, start, moreFollows, onMatch):
//  - buffer is a stretch of the whole text; buffer[0, start) is context only,
//    so that \b at start sees the real character before. start must not split
//    a surrogate pair. start == 0 means the buffer begins the text.
//  - moreFollows == false: the buffer ends the text. Every match from start on
//    is reported and buffer.size() is returned.
//  - moreFollows == true: more text follows the buffer. Only matches that no
//    following text can change are reported, and the returned offset R says how
//    far results are final: every match that starts before R has been reported,
//    and the next match starts at R or later. The next call passes a buffer
//    that begins no later than KeepFrom(R) (the one character before R, for \b)
//    and runs on with the following text, and start = R minus that beginning.
//    R is never more than a few characters short of the buffer's end, so what
//    is carried from call to call stays small, whatever the text.
//  - Matches are then exactly those of FindAddresses over the whole text,
//    however the text is cut.
class AddressMatcher {
public:
    explicit AddressMatcher(Engine engine = Engine::Jit);
    ~AddressMatcher();
    AddressMatcher(const AddressMatcher&) = delete;
    AddressMatcher& operator=(const AddressMatcher&) = delete;

    // onMatch is called as onMatch(const AddressMatch&), in text order.
    template <class OnMatch>
    std::size_t Scan(std::u16string_view buffer, std::size_t start, bool moreFollows,
                     OnMatch&& onMatch)
    {
        using Callable = std::remove_reference_t<OnMatch>;
        return ScanBuffer(
            buffer, start, moreFollows,
            [](void* context, const AddressMatch& match) {
                (*static_cast<Callable*>(context))(match);
            },
            const_cast<void*>(static_cast<const void*>(&onMatch)));
    }

    static constexpr std::size_t KeepFrom(std::size_t resume)
    {
        return resume > 0 ? resume - 1 : 0;
    }

    // True once the engine has reported an error. As in FindAddresses that ends
    // the scan: this matcher reports nothing more.
    bool Failed() const { return m_failed; }

private:
    using Sink = void (*)(void* context, const AddressMatch& match);
    std::size_t ScanBuffer(std::u16string_view buffer, std::size_t start, bool moreFollows,
                           Sink sink, void* context);

    bool m_useJit;
    Pcre2MatchData m_matchData;
    std::u16string m_clean; // the buffer with unpaired surrogates replaced, when it has any
    bool m_failed = false;
};

// Drives one matcher over a text that arrives in pieces of any size, keeping
// the undecided tail of each piece (at most a few code units) for the next.
// Reported offsets count code units from the beginning of the whole text.
// The next piece may be written straight behind the tail (Tail()), which
// spares a copy of it.
class AddressStream {
public:
    explicit AddressStream(AddressMatcher& matcher) : m_matcher(matcher) {}

    // The undecided tail; append the next piece here, then call Scan.
    std::u16string& Tail() { return m_buffer; }

    // last says that the text ends here; the stream then starts afresh.
    template <class OnMatch> void Scan(bool last, OnMatch&& onMatch)
    {
        const std::size_t resume =
            m_matcher.Scan(m_buffer, m_start, !last, [&](const AddressMatch& match) {
                onMatch(AddressMatch{m_base + match.begin, m_base + match.end, match.text});
            });
        if (last) {
            Reset();
            return;
        }
        const std::size_t keep = AddressMatcher::KeepFrom(resume);
        m_buffer.erase(0, keep);
        m_base += keep;
        m_start = resume - keep;
    }

    // Forgets the text so far, also after a scan that did not end.
    void Reset()
    {
        m_buffer.clear();
        m_base = m_start = 0;
    }

    template <class OnMatch> void Feed(std::u16string_view piece, bool last, OnMatch&& onMatch)
    {
        m_buffer.append(piece);
        Scan(last, onMatch);
    }

private:
    AddressMatcher& m_matcher;
    std::u16string m_buffer;
    std::size_t m_base = 0;  // offset of m_buffer[0] in the whole text
    std::size_t m_start = 0; // where the next scan of m_buffer begins
};

} // namespace core
