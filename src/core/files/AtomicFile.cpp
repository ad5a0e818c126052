#include "core/files/AtomicFile.h"

#include "core/Error.h"
#include "core/files/SystemText.h"
#include "core/text/Utf.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <pthread.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace core {

namespace {

// Linux's own limit for links followed in one path.
constexpr int kMaxLinkHops = 40;

constexpr std::size_t kBufferSize = std::size_t{1} << 16;

// A large save's written bytes go to the disk in steps of this size as it runs.
constexpr std::uint64_t kWritebackStep = std::uint64_t{8} << 20;

// ".velmora-" and six random characters: a fixed length, since a name derived
// from the target could pass the file system's name length limit where the
// target's own name does not.
constexpr char kTemporaryPrefix[] = ".velmora-";
constexpr std::size_t kTemporaryNameLength = sizeof kTemporaryPrefix - 1 + 6;
constexpr int kTemporaryNameTries = 100;

struct CannotCreate {
    int errorNumber;
    const char* reason = nullptr; // instead of the system's text
};

struct WriteFailed {};

// --- The temporary file a signal handler may have to remove -----------------

static_assert(std::atomic<int>::is_always_lock_free);

// The folder (a descriptor) and name of the named temporary file of the save
// in progress; -1 when there is none.
std::atomic<int> g_temporaryFolder{-1};
char g_temporaryName[kTemporaryNameLength + 1];

// While the target is overwritten in place, or a finished temporary file takes
// its place, the handlers only note their signal; it is raised again after.
std::atomic<bool> g_holdSignals{false};
std::atomic<int> g_heldSignal{0};

void RegisterTemporary(int folder, const std::string& name)
{
    std::memcpy(g_temporaryName, name.c_str(), kTemporaryNameLength + 1);
    g_temporaryFolder.store(folder);
}

void UnregisterTemporary()
{
    g_temporaryFolder.store(-1);
}

extern "C" void EndBySignal(int signalNumber)
{
    if (g_holdSignals.load()) {
        g_heldSignal.store(signalNumber);
        return;
    }
    RemoveTemporaryFileOfSave();
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    ::sigemptyset(&standard.sa_mask);
    ::sigaction(signalNumber, &standard, nullptr);
    // Delivered when the handler returns, so the caller sees the process end
    // by this signal.
    ::raise(signalNumber);
}

// SIGINT, SIGTERM and SIGHUP held back on this thread, and noted only by
// EndBySignal on any other; raised again at the end of the scope.
class HeldSignals {
public:
    HeldSignals()
    {
        sigset_t signals;
        ::sigemptyset(&signals);
        for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
            ::sigaddset(&signals, signalNumber);
        }
        ::pthread_sigmask(SIG_BLOCK, &signals, &m_previous);
        g_holdSignals.store(true);
    }
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;
    ~HeldSignals()
    {
        g_holdSignals.store(false);
        ::pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
        if (const int held = g_heldSignal.exchange(0); held != 0) {
            ::raise(held);
        }
    }

private:
    sigset_t m_previous;
};

bool g_namedTemporaryFiles = false;

// --- Paths --------------------------------------------------------------------

std::string DirectoryOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The kernel's fs.protected_symlinks rule, applied whatever the system's
// setting: in a sticky folder that others may write, only links of the user
// running the program or of the folder's owner are followed.
void RequireTrustedLink(const std::string& link, const struct stat& linkInfo)
{
    if (linkInfo.st_uid == ::geteuid()) {
        return;
    }
    struct stat folder {};
    if (::stat(DirectoryOf(link).c_str(), &folder) != 0) {
        throw CannotCreate{errno};
    }
    const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
    if (shared && folder.st_uid != linkInfo.st_uid) {
        throw CannotCreate{EPERM, kSharedFolderLinkReason};
    }
}

std::string ReadLink(const std::string& link, const struct stat& info)
{
    std::string target(static_cast<std::size_t>(info.st_size) + 1, '\0');
    const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
    if (length < 0) {
        throw CannotCreate{errno};
    }
    target.resize(static_cast<std::size_t>(length));
    return target;
}

// Pushes the names of `path` so that the first comes off the back first.
void PushNames(std::string_view path, std::vector<std::string>& pending)
{
    std::vector<std::string> names;
    for (std::size_t begin = 0; begin <= path.size();) {
        const std::size_t slash = std::min(path.find('/', begin), path.size());
        if (slash > begin) {
            names.emplace_back(path.substr(begin, slash - begin));
        }
        begin = slash + 1;
    }
    pending.insert(pending.end(), names.rbegin(), names.rend());
}

// The file a save to `path` lands in, with every symbolic link on the way
// resolved, the folders' and the name's own chain alike, so each one is held
// to the shared-folder rule. The name's links are followed because replacing
// the link itself would cut the user's link and leave the file it names stale.
std::string ResolveLinks(const std::string& path)
{
    // The folders resolved so far: "" is the root, "." the current folder.
    std::string resolved = path.starts_with('/') ? "" : ".";
    std::vector<std::string> pending;
    PushNames(path, pending);
    int hops = 0;
    while (!pending.empty()) {
        const std::string name = std::move(pending.back());
        pending.pop_back();
        if (name == ".") {
            continue;
        }
        // Within folders free of links, ".." is the folder above.
        if (name == ".." && !resolved.empty() && resolved != "." && !resolved.ends_with("/..")) {
            resolved.erase(resolved.rfind('/'));
            continue;
        }
        const std::string next = resolved + "/" + name;
        struct stat info {};
        if (::lstat(next.c_str(), &info) != 0) {
            if (errno == ENOENT && pending.empty()) {
                resolved = next; // a new file
                break;
            }
            throw CannotCreate{errno};
        }
        if (!S_ISLNK(info.st_mode)) {
            resolved = next;
            continue;
        }
        if (++hops > kMaxLinkHops) {
            throw CannotCreate{ELOOP};
        }
        RequireTrustedLink(next, info);
        const std::string target = ReadLink(next, info);
        if (target.starts_with('/')) {
            resolved.clear();
        }
        PushNames(target, pending);
    }
    if (resolved.empty()) {
        return "/";
    }
    // A name that ends in a slash must stay a folder's name.
    return path.ends_with('/') ? resolved + "/" : resolved;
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

std::string RandomTemporaryName()
{
    static constexpr char kLetters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // Drawn afresh each time: a generator's state would be shared by forked
    // processes.
    std::random_device generator;
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    std::string name = kTemporaryPrefix;
    while (name.size() < kTemporaryNameLength) {
        name += kLetters[pick(generator)];
    }
    return name;
}

// The file the document is written into. On Linux it has no name until it is
// complete, so nothing stays behind whatever ends the program; where the file
// system has no unnamed files it is created under a name at once, and that
// name is registered for the signal handlers.
class TemporaryFile {
public:
    // Throws CannotCreate; errno EACCES or EPERM when the folder takes no new
    // files.
    explicit TemporaryFile(int folder) : m_folder(folder)
    {
        if (!g_namedTemporaryFiles) {
            m_fd = ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
            if (m_fd >= 0) {
                return;
            }
            // Kernels and file systems without unnamed files.
            if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
                throw CannotCreate{errno};
            }
        }
        const HeldSignals held;
        ClaimName([this](const std::string& name) {
            m_fd = ::openat(m_folder, name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
            return m_fd >= 0;
        });
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        if (!m_name.empty()) {
            ::unlinkat(m_folder, m_name.c_str(), 0);
            UnregisterTemporary();
        }
    }

    int fd() const { return m_fd; }

    // Close reports delayed write errors (NFS, quotas), so it is checked.
    bool Close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

    // Gives the complete file its temporary name, if it has none yet. Called
    // with the signals held, before Close.
    void Name()
    {
        if (m_name.empty()) {
            Link();
        }
    }

    // The named file takes the place of `name` in the folder.
    void Rename(const std::string& name)
    {
        if (::renameat(m_folder, m_name.c_str(), m_folder, name.c_str()) != 0) {
            throw CannotCreate{errno};
        }
        m_name.clear();
        UnregisterTemporary();
    }

private:
    // Names the unnamed file; through /proc, since linking a descriptor itself
    // (AT_EMPTY_PATH) is for privileged programs only.
    void Link()
    {
        const std::string self = "/proc/self/fd/" + std::to_string(m_fd);
        ClaimName([&](const std::string& name) {
            return ::linkat(AT_FDCWD, self.c_str(), m_folder, name.c_str(), AT_SYMLINK_FOLLOW) ==
                       0 ||
                   ::linkat(m_fd, "", m_folder, name.c_str(), AT_EMPTY_PATH) == 0;
        });
    }

    // Tries random names until `create` makes one (false and errno EEXIST: the
    // name is taken), then registers it for the signal handlers.
    template <class Create> void ClaimName(Create&& create)
    {
        for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
            std::string name = RandomTemporaryName();
            if (create(name)) {
                m_name = std::move(name);
                RegisterTemporary(m_folder, m_name);
                return;
            }
            if (errno != EEXIST) {
                throw CannotCreate{errno};
            }
        }
        throw CannotCreate{EEXIST};
    }

    int m_folder;
    int m_fd = -1;
    std::string m_name; // empty while the file has no name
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

class FileSink final : public BufferedSink {
public:
    explicit FileSink(int fd) : m_fd(fd) {}

    void Write(std::string_view bytes) override
    {
        m_written += bytes.size();
        BufferedSink::Write(bytes);
    }

    std::uint64_t written() const { return m_written; }

private:
    void WriteThrough(std::string_view bytes) override
    {
        WriteAll(m_fd, bytes);
        m_through += bytes.size();
        if (m_through - m_writebackFrom >= kWritebackStep) {
            StartWriteback(m_fd, m_writebackFrom, m_through - m_writebackFrom);
            m_writebackFrom = m_through;
        }
    }

    int m_fd;
    std::uint64_t m_written = 0;
    std::uint64_t m_through = 0;       // bytes handed to the system
    std::uint64_t m_writebackFrom = 0; // where the disk's work has not been started yet
};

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
    // Makes the rename itself durable; the data is already safe, so a folder
    // that cannot be synced is no failure of the save.
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Not atomic: the old bytes are overwritten. The reservation keeps a full disk
// from cutting the new content short, held signals keep an interrupt from
// doing so; only a SIGKILL or a power loss during the overwrite can.
void OverwriteInPlace(const std::string& target, std::uint64_t size, const ContentWriter& write)
{
    FileDescriptor file(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
    if (file.get() < 0) {
        throw CannotCreate{errno};
    }
    if (size > 0) {
        if (const int failed = ::posix_fallocate(file.get(), 0, static_cast<off_t>(size));
            failed != 0) {
            throw CannotCreate{failed};
        }
    }
    const HeldSignals held;
    FileSink sink(file.get());
    write(sink);
    sink.Flush();
    if (::ftruncate(file.get(), static_cast<off_t>(sink.written())) != 0) {
        throw WriteFailed{};
    }
    SyncFile(file.get());
    if (!file.Close()) {
        throw WriteFailed{};
    }
}

void Replace(const std::string& requestedPath, std::uint64_t size, const ContentWriter& write)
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
    const FileDescriptor folder(::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) {
        throw CannotCreate{errno};
    }
    std::optional<TemporaryFile> temporary;
    try {
        temporary.emplace(folder.get());
    } catch (const CannotCreate& failure) {
        // A writable file in a folder we may not add to (a shared drop folder,
        // say) can still be saved, only not atomically.
        if (exists && (failure.errorNumber == EACCES || failure.errorNumber == EPERM)) {
            OverwriteInPlace(target, size, write);
            return;
        }
        throw;
    }

    // Both are best effort. Keeping the owner only works for root or the
    // owner's own saves (otherwise the file is ours, as if we had created it),
    // and file systems without Unix permissions (a FAT stick) refuse both,
    // which must not fail a save that a plain write would manage.
    if (exists) {
        [[maybe_unused]] const int ownerKept =
            ::fchown(temporary->fd(), existing.st_uid, existing.st_gid);
    }
    const mode_t mode = exists ? (existing.st_mode & 0777) : (0666 & ~CurrentUmask());
    [[maybe_unused]] const int modeSet = ::fchmod(temporary->fd(), mode);

    FileSink sink(temporary->fd());
    write(sink);
    sink.Flush();
    SyncFile(temporary->fd());
    {
        const HeldSignals held;
        temporary->Name();
        if (!temporary->Close()) {
            throw WriteFailed{};
        }
        temporary->Rename(BaseNameOf(target));
    }
    SyncDirectory(directory);
}

// The path as messages name it: absolute and normalised, as given when that
// fails.
std::filesystem::path FullPath(const std::filesystem::path& path)
{
    std::error_code failed;
    const std::filesystem::path absolute = std::filesystem::absolute(path, failed);
    return failed ? path : absolute.lexically_normal();
}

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

std::string CannotCreateMessage(const std::filesystem::path& path, std::string_view reason)
{
    return MessageText(kCannotCreateMessage, PathText(FullPath(path)), reason);
}

std::string CannotCreateMessage(const std::filesystem::path& path, int errorNumber)
{
    return CannotCreateMessage(path, SystemErrorText(errorNumber));
}

void WriteFileReplacing(const std::filesystem::path& path, std::uint64_t size,
                        const ContentWriter& write)
{
    const std::string& nativePath = path.native();
    try {
        // A NUL would silently cut the name short in every system call.
        if (nativePath.empty() || nativePath.find('\0') != std::string::npos) {
            throw CannotCreate{nativePath.empty() ? ENOENT : EINVAL};
        }
        Replace(nativePath, size, write);
    } catch (const CannotCreate& failure) {
        throw Error(failure.reason != nullptr ? CannotCreateMessage(path, failure.reason)
                                              : CannotCreateMessage(path, failure.errorNumber));
    } catch (const WriteFailed&) {
        throw Error(kStreamWriteError);
    }
}

void WriteFileReplacing(const std::filesystem::path& path, std::string_view bytes)
{
    WriteFileReplacing(path, bytes.size(), [bytes](ByteSink& sink) { sink.Write(bytes); });
}

void RemoveTemporaryFileOfSave() noexcept
{
    const int folder = g_temporaryFolder.exchange(-1);
    if (folder >= 0) {
        ::unlinkat(folder, g_temporaryName, 0);
    }
}

void UseNamedTemporaryFiles(bool named)
{
    g_namedTemporaryFiles = named;
}

void InstallSaveSignalHandlers()
{
    ::signal(SIGXFSZ, SIG_IGN);
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction previous {};
        if (::sigaction(signalNumber, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction action {};
        action.sa_handler = EndBySignal;
        ::sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(signalNumber, &action, nullptr);
    }
}

} // namespace core
