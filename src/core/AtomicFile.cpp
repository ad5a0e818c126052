#include "core/AtomicFile.h"

#include "core/Error.h"
#include "core/SystemText.h"
#include "core/Utf.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace core {

namespace {

// Linux's own limit for links followed in one path.
constexpr int kMaxLinkHops = 40;

struct CannotCreate {
    int errorNumber;
};

struct WriteFailed {};

std::string DirectoryOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a save to `path` lands in: the end of its chain of symbolic links.
// Replacing the link itself would cut the user's link and leave the file it
// names stale.
std::string ResolveLinks(std::string path)
{
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) {
            if (errno == ENOENT) {
                return path;
            }
            throw CannotCreate{errno};
        }
        if (!S_ISLNK(info.st_mode)) {
            return path;
        }
        std::string target(static_cast<std::size_t>(info.st_size) + 1, '\0');
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length < 0) {
            throw CannotCreate{errno};
        }
        target.resize(static_cast<std::size_t>(length));
        path = target.starts_with('/') ? target : DirectoryOf(path) + "/" + target;
    }
    throw CannotCreate{ELOOP};
}

mode_t CurrentUmask()
{
    // umask can only be read by setting it; the program's file work all runs on
    // its one user-interface thread.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    int get() const { return m_fd; }
    // Close reports delayed write errors (NFS, quotas), so it is checked.
    bool Close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

// Removes the temporary file unless it has taken the target's place.
class TemporaryFile {
public:
    explicit TemporaryFile(std::string path) : m_path(std::move(path)) {}
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile()
    {
        if (!m_path.empty()) {
            ::unlink(m_path.c_str());
        }
    }
    const std::string& path() const { return m_path; }
    void Release() { m_path.clear(); }

private:
    std::string m_path;
};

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

void SyncDirectory(const std::string& directory)
{
    // Makes the rename itself durable; the data is already safe, so a folder
    // that cannot be synced is no failure of the save.
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

void OverwriteInPlace(const std::string& target, std::string_view bytes)
{
    const int fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        throw CannotCreate{errno};
    }
    FileDescriptor file(fd);
    WriteAll(file.get(), bytes);
    if ((::fsync(file.get()) != 0 && errno != EINVAL) || !file.Close()) {
        throw WriteFailed{};
    }
}

void Replace(const std::string& requestedPath, std::string_view bytes)
{
    const std::string target = ResolveLinks(requestedPath);

    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (!exists && errno != ENOENT) {
        throw CannotCreate{errno};
    }
    if (exists) {
        if (S_ISDIR(existing.st_mode)) {
            throw CannotCreate{EISDIR};
        }
        // A FIFO would block the save and a device node must not be swapped
        // for a plain file.
        if (!S_ISREG(existing.st_mode)) {
            throw CannotCreate{EINVAL};
        }
        // Opening a read-only file for writing fails; the rename below would
        // quietly replace it instead.
        if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
            throw CannotCreate{errno};
        }
    }

    const std::string directory = DirectoryOf(target);
    // A fixed name: one derived from the target could pass the file system's
    // name length limit where the target's own name does not.
    std::string pattern = directory + "/.velmora-XXXXXX";
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        // A writable file in a folder we may not add to (a shared drop folder,
        // say) can still be saved, only not atomically.
        if (exists && (errno == EACCES || errno == EPERM)) {
            OverwriteInPlace(target, bytes);
            return;
        }
        throw CannotCreate{errno};
    }
    FileDescriptor file(fd);
    TemporaryFile temporary(pattern);

    // Both are best effort. Keeping the owner only works for root or the
    // owner's own saves (otherwise the file is ours, as if we had created it),
    // and file systems without Unix permissions (a FAT stick) refuse both,
    // which must not fail a save that a plain write would manage.
    if (exists) {
        [[maybe_unused]] const int ownerKept =
            ::fchown(file.get(), existing.st_uid, existing.st_gid);
    }
    const mode_t mode = exists ? (existing.st_mode & 0777) : (0666 & ~CurrentUmask());
    [[maybe_unused]] const int modeSet = ::fchmod(file.get(), mode);

    WriteAll(file.get(), bytes);
    // EINVAL: the file system cannot sync at all, which says nothing about the
    // data.
    if ((::fsync(file.get()) != 0 && errno != EINVAL) || !file.Close()) {
        throw WriteFailed{};
    }
    if (::rename(temporary.path().c_str(), target.c_str()) != 0) {
        throw CannotCreate{errno};
    }
    temporary.Release();
    SyncDirectory(directory);
}

} // namespace

std::string CannotCreateMessage(std::u16string_view path, int errorNumber)
{
    return "Datei \"" + ToUtf8(path) + "\" kann nicht erstellt werden. " +
           SystemErrorText(errorNumber);
}

void WriteFileReplacing(std::u16string_view path, std::string_view bytes)
{
    const std::string nativePath = ToUtf8(path);
    try {
        // A NUL would silently cut the name short in every system call.
        if (nativePath.empty() || nativePath.find('\0') != std::string::npos) {
            throw CannotCreate{nativePath.empty() ? ENOENT : EINVAL};
        }
        Replace(nativePath, bytes);
    } catch (const CannotCreate& failure) {
        throw Error(CannotCreateMessage(AbsolutePath(path), failure.errorNumber));
    } catch (const WriteFailed&) {
        throw Error(kStreamWriteError);
    }
}

} // namespace core
