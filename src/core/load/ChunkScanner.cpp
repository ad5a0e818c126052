#include "core/load/ChunkScanner.h"

#include "core/Error.h"
#include "core/Messages.h"
#include "core/text/TextEnd.h"

namespace core::detail {

void ChunkScanner::Begin(const TextPolicy& policy, std::optional<char16_t> context, bool scan,
                         bool keepKeys)
{
    if (!keepKeys) {
        m_keys.clear();
    }
    m_scan = scan;
    m_bytes = policy.ScansBytes();
    if (m_bytes) {
        m_checkUtf8 = policy.ChecksUtf8();
        m_utf8 = Utf8StreamCheck();
        m_ended = false;
        m_family.BeginBytes(context);
        return;
    }
    m_decoder = TextStreamDecoder(policy.Encoding());
    if (scan) {
        m_family.BeginText(context);
    }
}

void ChunkScanner::Feed(const char* bytes, std::size_t size, bool last)
{
    if (m_bytes) {
        FeedBytes(std::string_view(bytes, size), last);
        return;
    }
    std::u16string& text = m_scan ? m_family.TextBuffer() : m_discarded;
    if (!m_scan) {
        m_discarded.clear();
    }
    m_decoder.Feed(std::string_view(bytes, size), text);
    if (last) {
        m_decoder.Finish(text);
    }
    if (m_scan) {
        m_family.ScanText(last, m_keys);
    }
}

void ChunkScanner::FeedBytes(std::string_view piece, bool last)
{
    // As the decoder: every byte is checked, those behind a NUL too.
    if (m_checkUtf8 && (!m_utf8.Feed(piece) || (last && !m_utf8.Finish()))) {
        throw Error(Translated(kNoMappingMessage));
    }
    if (!m_scan || m_ended) {
        return;
    }
    const std::size_t nul = FindTextEnd(piece);
    m_ended = nul != std::string_view::npos;
    m_family.ScanBytes(piece.substr(0, nul), last || m_ended, m_keys);
}

} // namespace core::detail
