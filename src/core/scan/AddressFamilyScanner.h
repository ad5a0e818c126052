// The scan of one address family (IPv4 today) over a chunk of a loaded text,
// the one piece a new family brings: the family's facts for cutting a text
// into chunks, and its scan of a chunk's bytes (ASCII, Windows-1252, UTF-8)
// or of its UTF-16 text, fed in pieces. What the text policy does (the
// encoding, the UTF-8 check, the end at a NUL) stays out: a scanner sees
// only text that has passed it. One scanner per thread. Throws only
// std::bad_alloc, and the error of the scan level's choice (ScanKernels.h)
// when it is made.
#pragma once

#include "core/scan/AddressKey.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core {

class AddressFamilyScanner {
public:
    virtual ~AddressFamilyScanner() = default;

    // The most characters one match holds.
    virtual std::size_t LongestMatch() const = 0;

    // Whether a chunk may end after character c: no match holds it, so no
    // match reaches past it and each side of the cut is scanned on its own.
    // The encoding adds its own half of the rule (no cut inside a sequence).
    virtual bool MayCutAfter(char32_t c) const = 0;

    // --- A chunk of bytes ------------------------------------------------------------

    // Starts a chunk after the character `before` (none: the text's start).
    virtual void BeginBytes(std::optional<char16_t> before) = 0;
    // The chunk's next piece, cut anywhere; `last` says it ends the chunk.
    // Appends the key of each match found so far, in text order.
    virtual void ScanBytes(std::string_view piece, bool last, std::vector<AddressKey>& keys) = 0;

    // --- A chunk of UTF-16 text, matched by PCRE2 ------------------------------------

    // Starts a chunk after the character `before` (none: the text's start).
    virtual void BeginText(std::optional<char16_t> before) = 0;
    // Where the chunk's next piece goes, appended behind the few units still
    // undecided, so that a decoder writes it in place.
    virtual std::u16string& TextBuffer() = 0;
    // Scans what TextBuffer() holds; `last` says it ends the chunk. Appends
    // the key of each match found so far, in text order.
    virtual void ScanText(bool last, std::vector<AddressKey>& keys) = 0;
};

// The scanner of IPv4 addresses, as the strict pattern finds them.
std::unique_ptr<AddressFamilyScanner> MakeIpv4Scanner();

} // namespace core
