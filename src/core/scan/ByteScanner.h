// The strict pattern's scan straight over the bytes of an ASCII, Windows-1252
// or UTF-8 text, without decoding it: the results are exactly those of
// FindAddresses(decoded text, AddressPattern::Strict), as packed keys. Throws
// nothing but std::bad_alloc and the error of the level's choice (below).
//
// Why bytes suffice: every character a match consists of is ASCII, and the
// pattern's \b (UTF mode, default tables, no Unicode properties) counts only
// [A-Za-z0-9_] as word characters. Every other character, whatever its code
// page, is a non-word character, and in these encodings every byte of such a
// character is either a non-word ASCII byte or a byte from 0x80 up. So a byte
// from 0x80 up is simply a non-word byte. What the scanner does not do is the
// decoder's part, which still has to see every byte: the strict UTF-8 check
// and the end of the text at its first NUL (hand over the bytes before it and
// say that they end the text). A UTF-8 mark is not handed over either.
//
// The scan runs at the level of ChosenScanKernels (ScanKernels.h), and throws
// its core::Error when VELMORA_BYTE_SCAN names no level: ScanStrictBytes on
// each call, StrictByteStream once, when it is made.
//
// UTF-16 text has zero bytes between its characters and does not qualify.
#pragma once

#include "core/scan/AddressKey.h"
#include "core/scan/ScanKernels.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace core {

// Stands for "no byte before": the span begins the text.
inline constexpr int kTextStart = -1;

// Scans one span of the text. `before` is the byte just before it (\b looks at
// it), or kTextStart. Appends each match's key (as PackAddress makes it) to `keys` and, when
// `begins` is given, its offset in the span.
//
// - moreFollows == false: the span ends the text, or the text goes on after a
//   last byte that is neither a digit nor a full stop: no match reaches past
//   such a byte, so the results are the same. Every match is reported and
//   span.size() is returned. This is how a chunk cut after such a byte is
//   scanned, with the byte before the cut as the next chunk's `before`.
// - moreFollows == true: only matches that no following byte can change are
//   reported. The returned offset R says how far: every match that starts
//   before R is reported, and the next one starts at R or later. The scan
//   goes on with the text from R on and, as `before`, the byte at R - 1 (or
//   this call's `before` when R is 0). R is at least span.size() - 15.
std::size_t ScanStrictBytes(std::string_view span, int before, bool moreFollows,
                            std::vector<AddressKey>& keys,
                            std::vector<std::uint64_t>* begins = nullptr);

// ScanStrictBytes over a text that arrives in pieces of any size, cut
// anywhere: inside a number or a run of digits and full stops of any length.
// Keeps no more than 15 bytes from one piece to the next and copies no more
// than a few dozen bytes of a large piece. Offsets count from the text's start.
// Scans with the kernels chosen when it is made.
class StrictByteStream {
public:
    StrictByteStream() : m_kernels(&ChosenScanKernels()) {}

    // Starts a text afresh, after `before` (kTextStart: the text's own start).
    void Reset(int before = kTextStart)
    {
        m_tail.clear();
        m_before = before;
        m_base = 0;
    }

    // `last` says that the piece ends the text; the stream then starts afresh.
    void Feed(std::string_view piece, bool last, std::vector<AddressKey>& keys,
              std::vector<std::uint64_t>* begins = nullptr);

private:
    void Scan(std::string_view span, int before, bool moreFollows, std::uint64_t base,
              std::vector<AddressKey>& keys, std::vector<std::uint64_t>* begins,
              std::size_t& resume);

    const ScanKernels* m_kernels;
    std::string m_tail;        // undecided bytes of the text so far
    int m_before = kTextStart; // the byte before m_tail
    std::uint64_t m_base = 0;  // offset of m_tail[0] in the text
};

} // namespace core
