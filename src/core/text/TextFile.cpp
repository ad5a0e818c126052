#include "core/text/TextFile.h"

#include "core/Error.h"
#include "core/Messages.h"
#include "core/files/SystemText.h"
#include "core/load/Decompressors.h"
#include "core/text/TextDecoder.h"
#include "core/text/TextLines.h"
#include "core/text/Utf.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace core {

std::string CannotOpenText(std::u16string_view name, std::string_view reason)
{
    return MessageText(kCannotOpenMessage, name, reason);
}

std::u16string FileNameText(const std::filesystem::path& path)
{
    std::error_code failed;
    const std::filesystem::path absolute = std::filesystem::absolute(path, failed);
    return PathText(failed ? path : absolute.lexically_normal());
}

FileHandle::~FileHandle()
{
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

FileHandle OpenRegularFile(const std::filesystem::path& path, const std::u16string& name)
{
    // The system's name ends at a NUL; opening what stands before it would
    // read another file than the one named.
    if (path.native().find('\0') != std::string::npos) {
        throw Error(CannotOpenText(name, SystemErrorText(EINVAL)));
    }
    // O_NONBLOCK keeps the open of a FIFO without a writer from waiting; the
    // descriptor is refused below before anything is read from it.
    FileHandle file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0) {
        throw Error(CannotOpenText(name, SystemErrorText(errno)));
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) {
        throw Error(CannotOpenText(name, SystemErrorText(errno)));
    }
    if (S_ISDIR(info.st_mode)) {
        throw Error(CannotOpenText(name, SystemErrorText(EISDIR)));
    }
    if (!S_ISREG(info.st_mode)) {
        throw Error(CannotOpenText(name, kNotRegularFileReason));
    }
    return file;
}

std::size_t ReadSome(int fd, std::u16string_view name, char* buffer, std::size_t capacity)
{
    for (;;) {
        const ssize_t got = ::read(fd, buffer, capacity);
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        const int errnum = errno;
        if (errnum == EINTR) {
            continue;
        }
        if (errnum == EAGAIN || errnum == EWOULDBLOCK) {
            pollfd wait{fd, POLLIN, 0};
            ::poll(&wait, 1, -1);
            continue;
        }
        throw Error(CannotOpenText(name, SystemErrorText(errnum)));
    }
}

void ReadInPieces(int fd, std::u16string_view name, std::size_t pieceSize,
                  const std::function<bool(std::string_view)>& consume)
{
    std::string buffer(std::max<std::size_t>(pieceSize, 1), '\0');
    for (;;) {
        const std::size_t got = ReadSome(fd, name, buffer.data(), buffer.size());
        if (got == 0 || !consume(std::string_view(buffer.data(), got))) {
            return;
        }
    }
}

void ReadTextLinesFromSource(
    const std::function<std::size_t(char* buffer, std::size_t capacity)>& read,
    std::u16string_view name, const OnTextLine& onLine, std::size_t pieceSize)
{
    bool compressed = false;
    const ByteSource bytes = TextBytes(read, std::u16string(name), &compressed);
    TextStreamDecoder decoder;
    LineSplitter splitter;
    // The lines a piece ends, handed on before the next piece is read: no
    // more than a piece's lines are held at once.
    std::vector<std::u16string> lines;
    const auto handOn = [&] {
        for (const std::u16string& line : lines) {
            onLine(line);
        }
        lines.clear();
    };
    std::u16string text;
    std::string buffer(std::max<std::size_t>(pieceSize, 1), '\0');
    while (!decoder.Done()) {
        const std::size_t got = bytes(buffer.data(), buffer.size());
        if (got == 0) {
            break;
        }
        text.clear();
        decoder.Feed(std::string_view(buffer.data(), got), text);
        splitter.Append(text, lines);
        handOn();
    }
    if (compressed) {
        DrainToEnd(bytes); // damage behind a NUL is still found
    }
    text.clear();
    decoder.Finish(text);
    splitter.Append(text, lines);
    splitter.Finish(lines);
    handOn();
}

void ReadTextLinesFromDescriptor(int fd, std::u16string_view name, const OnTextLine& onLine,
                                 std::size_t pieceSize)
{
    ReadTextLinesFromSource(
        [fd, name](char* buffer, std::size_t capacity) {
            return ReadSome(fd, name, buffer, capacity);
        },
        name, onLine, pieceSize);
}

void ReadTextLines(const std::filesystem::path& path, const OnTextLine& onLine)
{
    const std::u16string name = FileNameText(path);
    const FileHandle file = OpenRegularFile(path, name);
    ReadTextLinesFromDescriptor(file.get(), name, onLine);
}

namespace {

OnTextLine CollectInto(std::vector<std::u16string>& lines)
{
    return [&lines](std::u16string_view line) { lines.emplace_back(line); };
}

} // namespace

std::vector<std::u16string> LoadTextLinesFromDescriptor(int fd, std::u16string_view name,
                                                        std::size_t pieceSize)
{
    std::vector<std::u16string> lines;
    ReadTextLinesFromDescriptor(fd, name, CollectInto(lines), pieceSize);
    return lines;
}

std::vector<std::u16string>
LoadTextLinesFromSource(const std::function<std::size_t(char* buffer, std::size_t capacity)>& read,
                        std::u16string_view name, std::size_t pieceSize)
{
    std::vector<std::u16string> lines;
    ReadTextLinesFromSource(read, name, CollectInto(lines), pieceSize);
    return lines;
}

std::vector<std::u16string> LoadTextLines(const std::filesystem::path& path)
{
    std::vector<std::u16string> lines;
    ReadTextLines(path, CollectInto(lines));
    return lines;
}

} // namespace core
