#include "cli/Output.h"

#include "core/AtomicFile.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace cli {

namespace {

constexpr std::size_t kBufferSize = std::size_t{1} << 16;

// A non-blocking descriptor (one the caller's shell or a parent left so) takes
// no more for now; a hang-up or error shows in the next write.
void WaitUntilWritable(int fd)
{
    pollfd ready{fd, POLLOUT, 0};
    while (::poll(&ready, 1, -1) < 0) {
        if (errno != EINTR) {
            throw core::Error(core::kStreamWriteError);
        }
    }
}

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
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                WaitUntilWritable(fd);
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

void WriteOutput(const std::optional<std::filesystem::path>& output, std::uint64_t size,
                 const core::ContentWriter& write)
{
    if (output) {
        core::WriteFileReplacing(*output, size, write);
        return;
    }
    DescriptorWriter out(STDOUT_FILENO);
    write(out);
    out.Flush();
}

} // namespace cli
