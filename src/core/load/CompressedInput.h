// What every reader of a compressed format shares: the compressed bytes
// pulled from their source into a buffer of bounded size, and the message
// for a damaged file. A reader takes bytes from the front (Next, Available,
// Take) and asks for more when it has used them up, or when it can do
// nothing with the few bytes left (Refill keeps them).
#pragma once

#include "core/load/ByteSource.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace core::detail {

class CompressedInput {
public:
    // `format` is the table's name of the format, `name` the file's in messages.
    CompressedInput(ByteSource source, std::u16string name, std::string_view format,
                    std::size_t size = std::size_t{128} << 10);

    const char* Next() const { return m_buffer.data() + m_at; }
    std::size_t Available() const { return m_end - m_at; }
    void Take(std::size_t bytes) { m_at += bytes; }
    // The source has ended: no more bytes than those available come.
    bool Ended() const { return m_ended; }

    // Reads more behind the bytes still available (moved to the front);
    // false once the source has ended.
    bool Refill();
    // At least one byte available unless the source has ended.
    bool Any()
    {
        while (m_at == m_end) {
            if (!Refill()) {
                return false;
            }
        }
        return true;
    }
    // The next byte, taken; a source that ends first is a cut file.
    unsigned char TakeByte()
    {
        if (!Any()) {
            Damaged("unexpected end of file");
        }
        return static_cast<unsigned char>(m_buffer[m_at++]);
    }

    // Throws core::Error: the file is damaged or cut, for `reason`.
    [[noreturn]] void Damaged(std::string_view reason) const;
    // For a cut file.
    [[noreturn]] void Cut() const { Damaged("unexpected end of file"); }

private:
    ByteSource m_source;
    std::u16string m_name;
    std::string_view m_format;
    std::string m_buffer;
    std::size_t m_at = 0;
    std::size_t m_end = 0;
    bool m_ended = false;
};

} // namespace core::detail
