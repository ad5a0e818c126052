// The IPv6 rule's scan (Ipv6Pattern.h) straight over the bytes of an ASCII,
// Windows-1252 or UTF-8 text: exactly the matches of FindIpv6Addresses over
// the decoded text, as values. Bytes suffice for the reason they do for
// IPv4 (ByteScanner.h): every run character is ASCII, and every byte from
// 0x80 up belongs to a character that is none. The decoder's part (the
// UTF-8 check, the end at a NUL) stays the caller's.
//
// A vector search finds the colons, and each colon's token is checked by
// the grammar directly. The level is the one ChosenScanKernels (ScanKernels.h)
// holds, so VELMORA_BYTE_SCAN and SetByteScanLevel choose it for both
// families. Throws nothing but std::bad_alloc and the error of the level's
// choice: ScanIpv6Bytes on each call, Ipv6ByteStream once, when it is made.
#pragma once

#include "core/scan/ByteScanner.h"
#include "core/scan/Ipv6Address.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace core {

// Scans one span of the text, as ScanStrictBytes does: `before` is the byte
// before it (kTextStart for none); each match's value goes to `addresses`
// and, when `begins` and `ends` are given, its offsets in the span.
// - moreFollows == false: the span ends the text, or the text goes on after
//   a last byte that is no hex digit, colon or full stop. Every match is
//   reported and span.size() is returned.
// - moreFollows == true: every match that starts before the returned offset
//   R is reported and the next one starts at R or later; the scan goes on
//   from R with the byte at R - 1 (or `before` when R is 0) as its `before`.
//   R is at least span.size() - kLongestIpv6Token.
std::size_t ScanIpv6Bytes(std::string_view span, int before, bool moreFollows,
                          std::vector<Ipv6Address>& addresses,
                          std::vector<std::uint64_t>* begins = nullptr,
                          std::vector<std::uint64_t>* ends = nullptr);

// ScanIpv6Bytes over a text that arrives in pieces cut anywhere. Keeps at
// most kLongestIpv6Token bytes from one piece to the next and copies at most
// a few dozen bytes of a large piece. Offsets count from the text's start.
class Ipv6ByteStream {
public:
    Ipv6ByteStream();

    // Starts a text afresh, after `before` (kTextStart: the text's own start).
    void Reset(int before = kTextStart)
    {
        m_tail.clear();
        m_before = before;
        m_base = 0;
    }

    // `last` says that the piece ends the text; the stream then starts afresh.
    void Feed(std::string_view piece, bool last, std::vector<Ipv6Address>& addresses,
              std::vector<std::uint64_t>* begins = nullptr,
              std::vector<std::uint64_t>* ends = nullptr);

private:
    std::size_t Scan(std::string_view span, int before, bool moreFollows,
                     std::vector<Ipv6Address>& addresses, std::vector<std::uint64_t>* begins,
                     std::vector<std::uint64_t>* ends);

    using Kernel = std::size_t (*)(const unsigned char*, std::size_t, int, bool,
                                   std::vector<Ipv6Address>&, std::vector<std::uint64_t>*,
                                   std::vector<std::uint64_t>*);
    Kernel m_kernel;
    std::string m_tail;        // undecided bytes of the text so far
    int m_before = kTextStart; // the byte before m_tail
    std::uint64_t m_base = 0;  // offset of m_tail[0] in the text
};

} // namespace core
