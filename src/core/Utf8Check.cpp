#include "core/Utf8Check.h"

// simdjson's validator picks the widest instructions the processor has at run
// time; its header is large, so only this file includes it.
#include <simdjson.h>

#include <algorithm>

namespace core {

bool IsWellFormedUtf8(std::string_view bytes) noexcept
{
    return simdjson::validate_utf8(bytes.data(), bytes.size());
}

namespace {

// The length of a sequence by its first byte; 1 for bytes that begin none,
// which the check then refuses.
std::size_t SequenceLength(unsigned char lead)
{
    if (lead >= 0xC0 && lead < 0xE0)
        return 2;
    if (lead >= 0xE0 && lead < 0xF0)
        return 3;
    if (lead >= 0xF0 && lead < 0xF8)
        return 4;
    return 1;
}

} // namespace

bool Utf8StreamCheck::Feed(std::string_view piece) noexcept
{
    if (m_pendingSize > 0) {
        const std::size_t need = SequenceLength(static_cast<unsigned char>(m_pending[0]));
        const std::size_t take = std::min(need - m_pendingSize, piece.size());
        for (std::size_t i = 0; i < take; ++i)
            m_pending[m_pendingSize++] = piece[i];
        piece.remove_prefix(take);
        if (m_pendingSize < need)
            return true;
        m_pendingSize = 0;
        if (!IsWellFormedUtf8(std::string_view(m_pending, need)))
            return false;
    }
    // A sequence that runs past the piece's end waits for the next piece.
    for (std::size_t back = 1; back <= 3 && back <= piece.size(); ++back) {
        const auto byte = static_cast<unsigned char>(piece[piece.size() - back]);
        if ((byte & 0xC0) != 0x80) {
            if (SequenceLength(byte) > back) {
                for (std::size_t i = piece.size() - back; i < piece.size(); ++i)
                    m_pending[m_pendingSize++] = piece[i];
                piece.remove_suffix(back);
            }
            break;
        }
    }
    return IsWellFormedUtf8(piece);
}

bool Utf8StreamCheck::Finish() noexcept
{
    const bool whole = m_pendingSize == 0;
    m_pendingSize = 0;
    return whole;
}

} // namespace core
