#include "core/load/CompressedInput.h"

#include "core/Error.h"
#include "core/Messages.h"

#include <cstring>
#include <utility>

namespace core::detail {

CompressedInput::CompressedInput(ByteSource source, std::u16string name, std::string_view format,
                                 std::size_t size)
    : m_source(std::move(source)), m_name(std::move(name)), m_format(format), m_buffer(size, '\0')
{
}

bool CompressedInput::Refill()
{
    if (m_ended) {
        return false;
    }
    if (m_at > 0) {
        std::memmove(m_buffer.data(), m_buffer.data() + m_at, m_end - m_at);
        m_end -= m_at;
        m_at = 0;
    }
    if (m_end == m_buffer.size()) {
        return true; // full of bytes the reader has not taken yet
    }
    const std::size_t got = m_source(m_buffer.data() + m_end, m_buffer.size() - m_end);
    if (got == 0) {
        m_ended = true;
        return false;
    }
    m_end += got;
    return true;
}

void CompressedInput::Damaged(std::string_view reason) const
{
    throw Error(DamagedText(m_name, m_format, reason));
}

} // namespace core::detail
