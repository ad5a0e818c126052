#include "core/files/ByteSink.h"

#include <cstddef>

namespace core {

namespace {

constexpr std::size_t kBufferSize = std::size_t{1} << 16;

} // namespace

BufferedSink::BufferedSink()
{
    m_buffer.reserve(kBufferSize);
}

void BufferedSink::Write(std::string_view bytes)
{
    if (m_buffer.size() + bytes.size() > kBufferSize) {
        Flush();
        if (bytes.size() >= kBufferSize) {
            WriteThrough(bytes);
            return;
        }
    }
    m_buffer.append(bytes);
}

void BufferedSink::Flush()
{
    WriteThrough(m_buffer);
    m_buffer.clear();
}

} // namespace core
