#include "cli/Output.h"

#include "cli/CommandLine.h"
#include "core/files/AtomicFile.h"
#include "core/files/SystemText.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cli {

namespace {

// The write message with the system's reason, as the open messages give it.
core::Error WriteFailed(int errorNumber)
{
    return core::Error(std::string(core::Translated(core::kStreamWriteError)) + ". " +
                       core::SystemErrorText(errorNumber));
}

// A non-blocking descriptor (one the caller's shell or a parent left so) takes
// no more for now; a hang-up or error shows in the next write.
void WaitUntilWritable(int fd)
{
    pollfd ready{fd, POLLOUT, 0};
    while (::poll(&ready, 1, -1) < 0) {
        if (errno != EINTR) {
            throw WriteFailed(errno);
        }
    }
}

} // namespace

BrokenPipe::BrokenPipe() : core::Error(core::Translated(core::kStreamWriteError)) {}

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
            throw WriteFailed(errno);
        }
        if (written == 0) {
            throw core::Error(core::Translated(core::kStreamWriteError));
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

void DescriptorWriter::WriteThrough(std::string_view bytes)
{
    WriteAll(m_fd, bytes);
}

namespace {

bool IsStream(const struct stat& status)
{
    return S_ISCHR(status.st_mode) || S_ISFIFO(status.st_mode);
}

bool IsStandardOutput(const struct stat& status)
{
    struct stat standardOutput {};
    return ::fstat(STDOUT_FILENO, &standardOutput) == 0 && standardOutput.st_dev == status.st_dev &&
           standardOutput.st_ino == status.st_ino;
}

// A character device or a FIFO opened for writing as it is: never created,
// cut or replaced. -1 (errno kept) when it cannot be opened; -2 when the name
// no longer is one, having changed since it was looked at.
int OpenStream(const std::filesystem::path& path)
{
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return -1;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !IsStream(status)) {
        ::close(fd);
        return -2;
    }
    return fd;
}

void WriteToDescriptor(int fd, const core::ContentWriter& write)
{
    DescriptorWriter out(fd);
    write(out);
    out.Flush();
}

} // namespace

void WriteOutput(const std::optional<std::filesystem::path>& output,
                 const std::function<std::uint64_t()>& size, const core::ContentWriter& write)
{
    if (!output) {
        WriteToDescriptor(STDOUT_FILENO, write);
        return;
    }
    // A device or a pipe (/dev/null, a terminal, /dev/stdout on a pipe, a
    // named FIFO) cannot be replaced by a file: it is written to. A name for
    // the file standard output already writes to (/dev/stdout redirected to a
    // file) is standard output.
    struct stat status {};
    if (::stat(output->c_str(), &status) == 0) {
        if (IsStream(status)) {
            const int fd = OpenStream(*output);
            if (fd == -1) {
                throw core::Error(core::CannotCreateMessage(*output, errno));
            }
            if (fd >= 0) {
                try {
                    WriteToDescriptor(fd, write);
                } catch (...) {
                    ::close(fd);
                    throw;
                }
                if (::close(fd) != 0 && errno != EINTR) {
                    throw WriteFailed(errno);
                }
                return;
            }
        } else if (IsStandardOutput(status)) {
            WriteToDescriptor(STDOUT_FILENO, write);
            return;
        }
    }
    const std::string warning = core::WriteFileReplacing(*output, size(), write);
    if (!warning.empty()) {
        try {
            WriteAll(STDERR_FILENO, std::string(kProgramName) + ": " + warning + "\n");
        } catch (const core::Error&) {
            // Nowhere to say it; the save itself has succeeded.
        }
    }
}

} // namespace cli
