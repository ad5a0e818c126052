// The scan of one chunk, which fuses the text policy's stages and the
// address family's scan into one pass over its bytes: ANSI and UTF-8 are
// scanned as bytes (ByteScanner.h says why that gives the same matches), with
// the UTF-8 check and the end at a NUL applied here to every byte; UTF-16 is
// decoded straight into the family scanner's text. Feed throws core::Error
// with the decoder's message for ill-formed text, and std::bad_alloc.
#pragma once

#include "core/load/TextPolicy.h"
#include "core/scan/AddressKey.h"
#include "core/scan/Ipv4Scanner.h"
#include "core/text/TextDecoder.h"
#include "core/text/Utf8Check.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core::detail {

// What one worker keeps from chunk to chunk, so that nothing is allocated per
// chunk once the buffers have grown.
class ChunkScanner {
public:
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

    // The address family, whose half of the cut rule the readers ask
    // (TextPolicy::IsCut).
    const Ipv4Scanner& Family() const { return m_family; }

private:
    void FeedBytes(std::string_view piece, bool last);

    Ipv4Scanner m_family;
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
