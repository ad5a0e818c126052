#include "core/text/Utf8Check.h"

#include "core/text/Unicode.h"

#include <algorithm>

namespace core {

namespace {

const unsigned char* Bytes(std::string_view bytes)
{
    return reinterpret_cast<const unsigned char*>(bytes.data());
}

// How many bytes a sequence that begins with `lead` waits for; 1 for a byte
// that begins none, which the check then refuses.
std::size_t SequenceLength(unsigned char lead)
{
    return std::max<std::size_t>(Utf8LeadOf(lead).length, 1);
}

} // namespace

bool IsWellFormedUtf8(std::string_view bytes)
{
    return ChosenScanKernels().isWellFormedUtf8(Bytes(bytes), Bytes(bytes) + bytes.size());
}

bool Utf8StreamCheck::Check(std::string_view bytes) const noexcept
{
    return m_kernels->isWellFormedUtf8(Bytes(bytes), Bytes(bytes) + bytes.size());
}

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
        if (!Check(std::string_view(m_pending, need)))
            return false;
    }
    // A sequence that runs past the piece's end waits for the next piece.
    for (std::size_t back = 1; back <= 3 && back <= piece.size(); ++back) {
        const auto byte = static_cast<unsigned char>(piece[piece.size() - back]);
        if (!IsUtf8Continuation(byte)) {
            if (SequenceLength(byte) > back) {
                for (std::size_t i = piece.size() - back; i < piece.size(); ++i)
                    m_pending[m_pendingSize++] = piece[i];
                piece.remove_suffix(back);
            }
            break;
        }
    }
    return Check(piece);
}

bool Utf8StreamCheck::Finish() noexcept
{
    const bool whole = m_pendingSize == 0;
    m_pendingSize = 0;
    return whole;
}

} // namespace core
