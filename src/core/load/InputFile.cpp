#include "core/load/InputFile.h"

#include "core/Error.h"
#include "core/Messages.h"
#include "core/files/SystemText.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace core {

namespace {

[[noreturn]] void Fail(const std::u16string& name, int errnum)
{
    throw Error(CannotOpenText(name, SystemErrorText(errnum)));
}

[[noreturn]] void Refuse(const std::u16string& name)
{
    throw Error(CannotOpenText(name, kNotRegularFileReason));
}

// The system's name ends at a NUL; opening what stands before it would read
// another file than the one named.
void RefuseInnerNul(const std::filesystem::path& path, const std::u16string& name)
{
    if (path.native().find('\0') != std::string::npos) {
        Fail(name, EINVAL);
    }
}

// The descriptor a name stands for when it is open on anything but a regular
// file or a folder: those are opened by their name like any other, so that a
// regular file is read from its start, at offsets.
std::optional<int> StreamDescriptor(const std::filesystem::path& path)
{
    const std::optional<int> fd = NamedDescriptor(path);
    struct stat info {};
    if (!fd || ::fstat(*fd, &info) != 0 || S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) {
        return std::nullopt;
    }
    return fd;
}

FileHandle ConnectSocket(const std::filesystem::path& path, const std::u16string& name)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& native = path.native();
    if (native.size() >= sizeof(address.sun_path)) {
        Fail(name, ENAMETOOLONG);
    }
    std::memcpy(address.sun_path, native.data(), native.size());
    FileHandle socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket.get() < 0) {
        Fail(name, errno);
    }
    int connected;
    do {
        connected =
            ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    } while (connected != 0 && errno == EINTR);
    if (connected != 0) {
        Fail(name, errno);
    }
    return socket;
}

} // namespace

std::optional<int> NamedDescriptor(const std::filesystem::path& path)
{
    const std::string_view native = path.native();
    if (native == "/dev/stdin") {
        return STDIN_FILENO;
    }
    const std::string ownProc = "/proc/" + std::to_string(::getpid()) + "/fd/";
    for (const std::string_view prefix :
         {std::string_view("/dev/fd/"), std::string_view("/proc/self/fd/"),
          std::string_view("/proc/thread-self/fd/"), std::string_view(ownProc)}) {
        if (!native.starts_with(prefix)) {
            continue;
        }
        const std::string_view digits = native.substr(prefix.size());
        int fd = -1;
        const auto [end, failed] =
            std::from_chars(digits.data(), digits.data() + digits.size(), fd);
        if (digits.empty() || failed != std::errc() || end != digits.data() + digits.size() ||
            digits.front() == '+' || fd < 0) {
            return std::nullopt;
        }
        return fd;
    }
    return std::nullopt;
}

InputCheck CheckInput(const std::filesystem::path& path, const std::u16string& name)
{
    RefuseInnerNul(path, name);
    if (StreamDescriptor(path)) {
        return InputCheck{.stream = true, .size = std::nullopt};
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        Fail(name, errno);
    }
    if (S_ISDIR(info.st_mode)) {
        Fail(name, EISDIR);
    }
    if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) {
        // Not opened yet, but a FIFO must be readable and a socket writable
        // to be connected to.
        const int wanted = S_ISFIFO(info.st_mode) ? R_OK : W_OK;
        if (::faccessat(AT_FDCWD, path.c_str(), wanted, AT_EACCESS) != 0) {
            Fail(name, errno);
        }
        return InputCheck{.stream = true, .size = std::nullopt};
    }
    if (!S_ISREG(info.st_mode)) {
        Refuse(name);
    }
    const FileHandle file = OpenRegularFile(path, name);
    if (::fstat(file.get(), &info) != 0) {
        Fail(name, errno);
    }
    return InputCheck{.stream = false, .size = static_cast<std::uint64_t>(info.st_size)};
}

FileHandle OpenInput(const std::filesystem::path& path, const std::u16string& name)
{
    RefuseInnerNul(path, name);
    if (const std::optional<int> fd = StreamDescriptor(path)) {
        FileHandle copy(::fcntl(*fd, F_DUPFD_CLOEXEC, 0));
        if (copy.get() < 0) {
            Fail(name, errno);
        }
        return copy;
    }
    // O_NONBLOCK keeps the open of a device from waiting, and that of a FIFO
    // without a writer, which is waited for below.
    FileHandle file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0) {
        const int errnum = errno;
        struct stat info {};
        if (errnum == ENXIO && ::stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) {
            return ConnectSocket(path, name);
        }
        Fail(name, errnum);
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) {
        Fail(name, errno);
    }
    if (S_ISDIR(info.st_mode)) {
        Fail(name, EISDIR);
    }
    if (S_ISREG(info.st_mode)) {
        return file;
    }
    if (!S_ISFIFO(info.st_mode)) {
        Refuse(name);
    }
    // A read of a FIFO that has no writer ends at once. Until a writer has
    // opened it, the system reports nothing on the descriptor, neither data
    // nor the writer's end: the wait here lasts until a writer comes, or has
    // come already (it may have written and gone meanwhile).
    pollfd wait{file.get(), POLLIN, 0};
    while (::poll(&wait, 1, -1) < 0) {
        if (errno != EINTR) {
            Fail(name, errno);
        }
    }
    return file;
}

} // namespace core
