// The scan of one chunk, which fuses the text policy's stages and the
// address families' scans into one pass over its bytes: ANSI and UTF-8 are
// scanned as bytes (ByteScanner.h says why that gives the same matches), with
// the UTF-8 check and the end at a NUL applied here to every byte; UTF-16 is
// decoded straight into the family scanner's text. With both families, each
// scans the chunk and their matches are merged in text order; an IPv4 match
// inside an IPv6 one (its dotted tail, as in ::ffff:203.0.113.5) is part of
// that address, not one of its own, and an IPv4-mapped address counts as its
// IPv4 address. Feed throws core::Error with the decoder's message for
// ill-formed text, and std::bad_alloc.
#pragma once

#include "core/load/TextPolicy.h"
#include "core/scan/AddressFamily.h"
#include "core/scan/AddressKey.h"
#include "core/scan/Ipv4Scanner.h"
#include "core/scan/Ipv6Scanner.h"
#include "core/text/TextDecoder.h"
#include "core/text/Utf8Check.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core::detail {

// The cut rule of the families a load looks for (TextPolicy::IsCut): a chunk
// may end only where no family's match holds the character. IPv6's rule
// holds IPv4's: digits and full stops are run characters of both.
class FamilyCut {
public:
    explicit FamilyCut(AddressFamilies families) : m_ipv6(ScansIpv6(families)) {}
    bool MayCutAfter(char32_t c) const
    {
        return m_ipv6 ? Ipv6Scanner::MayCutAfter(c) : Ipv4Scanner::CutsAfter(c);
    }

private:
    bool m_ipv6;
};

// What one worker keeps from chunk to chunk, so that nothing is allocated per
// chunk once the buffers have grown.
class ChunkScanner {
public:
    explicit ChunkScanner(AddressFamilies families = AddressFamilies::Ipv4);

    // `scan` false: the text has ended at a NUL before this chunk, which is
    // only checked for ill-formed UTF-8.
    // `keepKeys`: the keys found so far stay, as when the pieces of one chunk
    // are scanned one after another.
    void Begin(const TextPolicy& policy, std::optional<char16_t> context, bool scan,
               bool keepKeys = false);
    void Feed(const char* bytes, std::size_t size, bool last);

    const std::vector<AddressKey>& Keys() const { return m_keys; }
    // The keys found so far have gone to the sink; the scan goes on.
    void HandedOn() { m_keys.clear(); }
    bool Ended() const { return m_bytes ? m_ended : m_decoder.Ended(); }

    // The address families' half of the cut rule, which the readers ask
    // (TextPolicy::IsCut).
    const FamilyCut& Family() const { return m_cut; }

private:
    void FeedBytes(std::string_view piece, bool last);
    void FeedText(const char* bytes, std::size_t size, bool last);
    // Moves the matches of both families that begin before `frontier` into
    // m_keys, in text order.
    void Merge(std::uint64_t frontier);
    AddressKey KeyOf(const Ipv6Address& address) const;

    AddressFamilies m_families;
    FamilyCut m_cut;
    Ipv4Scanner m_family;
    std::unique_ptr<Ipv6Scanner> m_ipv6; // when IPv6 addresses are looked for
    // Both families: the matches found and not yet merged, with their offsets
    // since Begin, and how far the chunk has been fed.
    std::vector<AddressKey> m_v4Keys;
    std::vector<std::uint64_t> m_v4Begins;
    std::vector<Ipv6Address> m_v6;
    std::vector<std::uint64_t> m_v6Begins;
    std::vector<std::uint64_t> m_v6Ends;
    std::uint64_t m_fed = 0;
    std::uint64_t m_lastV6End = 0; // of the last IPv6 match merged
    TextStreamDecoder m_decoder;
    std::u16string m_discarded;
    Utf8StreamCheck m_utf8;
    std::vector<AddressKey> m_keys;
    bool m_scan = true;
    bool m_bytes = false;
    bool m_checkUtf8 = false;
    bool m_ended = false; // bytes: a NUL has ended the text
};

} // namespace core::detail
