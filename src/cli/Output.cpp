#include "cli/Output.h"

#include "core/AtomicFile.h"

#include <cerrno>
#include <unistd.h>

namespace cli {

namespace {

constexpr std::size_t kBufferSize = std::size_t{1} << 16;

} // namespace

BrokenPipe::BrokenPipe() : core::Error(core::kStreamWriteError) {}

void WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EPIPE) {
                throw BrokenPipe();
            }
            throw core::Error(core::kStreamWriteError);
        }
        if (written == 0) {
            throw core::Error(core::kStreamWriteError);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

void DescriptorWriter::Write(std::string_view bytes)
{
    if (m_buffer.size() + bytes.size() > kBufferSize) {
        Flush();
        if (bytes.size() >= kBufferSize) {
            WriteAll(m_fd, bytes);
            return;
        }
    }
    m_buffer.append(bytes);
}

void DescriptorWriter::Write(char c)
{
    if (m_buffer.size() + 1 > kBufferSize) {
        Flush();
    }
    m_buffer.push_back(c);
}

void DescriptorWriter::Flush()
{
    WriteAll(m_fd, m_buffer);
    m_buffer.clear();
}

} // namespace cli
