#include "core/files/FileWriting.h"

#include "core/files/SaveFailure.h"

#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

namespace core::detail {

namespace {

// A large save's written bytes go to the disk in steps of this size as it runs.
constexpr std::uint64_t kWritebackStep = std::uint64_t{8} << 20;

// Starts the disk's work on bytes already written while the rest is still
// being produced, so that the sync at the end waits only for the last stretch
// instead of the whole file. Advisory: that sync reports any failure.
void StartWriteback(int fd, std::uint64_t offset, std::uint64_t length)
{
#if defined(SYNC_FILE_RANGE_WRITE)
    [[maybe_unused]] const int started = ::sync_file_range(
        fd, static_cast<off_t>(offset), static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
#else
    static_cast<void>(fd);
    static_cast<void>(offset);
    static_cast<void>(length);
#endif
}

// All bytes, short and interrupted writes continued.
void WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            throw WriteFailed{};
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

// Counts what the content writer hands over, and starts the disk's work on
// what has been written as the rest is still being produced.
class FileSink final : public BufferedSink {
public:
    explicit FileSink(int fd) : m_fd(fd) {}

    void Write(std::string_view bytes) override;

    std::uint64_t written() const { return m_written; }

private:
    void WriteThrough(std::string_view bytes) override;

    int m_fd;
    std::uint64_t m_written = 0;
    std::uint64_t m_through = 0;       // bytes handed to the system
    std::uint64_t m_writebackFrom = 0; // where the disk's work has not been started yet
};

void FileSink::Write(std::string_view bytes)
{
    m_written += bytes.size();
    BufferedSink::Write(bytes);
}

void FileSink::WriteThrough(std::string_view bytes)
{
    WriteAll(m_fd, bytes);
    m_through += bytes.size();
    if (m_through - m_writebackFrom >= kWritebackStep) {
        StartWriteback(m_fd, m_writebackFrom, m_through - m_writebackFrom);
        m_writebackFrom = m_through;
    }
}

} // namespace

std::uint64_t WriteContent(int fd, const ContentWriter& write)
{
    FileSink sink(fd);
    write(sink);
    sink.Flush();
    return sink.written();
}

// EINVAL: the file system cannot sync at all, which says nothing about the
// data.
void SyncFile(int fd)
{
    if (::fsync(fd) != 0 && errno != EINVAL) {
        throw WriteFailed{};
    }
}

void SyncDirectory(const std::string& directory)
{
    // The data is already safe, so a folder that cannot be synced is no
    // failure of the save.
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace core::detail
