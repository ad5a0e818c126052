#include "cli/Output.h"

#include "cli/CommandLine.h"
#include "core/files/AtomicFile.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace cli {

namespace {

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

void DescriptorWriter::WriteThrough(std::string_view bytes)
{
    WriteAll(m_fd, bytes);
}

void WriteOutput(const std::optional<std::filesystem::path>& output, std::uint64_t size,
                 const core::ContentWriter& write)
{
    if (output) {
        const std::string warning = core::WriteFileReplacing(*output, size, write);
        if (!warning.empty()) {
            try {
                WriteAll(STDERR_FILENO, std::string(kProgramName) + ": " + warning + "\n");
            } catch (const core::Error&) {
                // Nowhere to say it; the save itself has succeeded.
            }
        }
        return;
    }
    DescriptorWriter out(STDOUT_FILENO);
    write(out);
    out.Flush();
}

} // namespace cli
