// Opening and reading the files the list is loaded from, and reading a file's
// text as lines (the CLI's --as-list). Paths are the system's bytes; messages
// name a file by its absolute path with bytes that are not UTF-8 escaped.
// Throws core::Error with the open message when a file cannot be opened or
// read, and the decoder's message when it cannot be decoded.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace core {

// How many bytes the readers below take from a file at once.
inline constexpr std::size_t kReadPieceSize = std::size_t{256} << 10;

// The text "Datei <name> kann nicht geöffnet werden. <reason>", the reason
// without trailing white space and full stops.
std::string CannotOpenText(std::u16string_view name, std::string_view reason);

// The name a file stands for in messages: its absolute, normalised path.
std::u16string FileNameText(const std::filesystem::path& path);

// A descriptor that closes itself.
class FileHandle {
public:
    explicit FileHandle(int fd) : m_fd(fd) {}
    FileHandle(FileHandle&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    FileHandle& operator=(FileHandle&&) = delete;
    ~FileHandle();
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Opens a regular file for reading. Anything else (a folder, a FIFO, a
// device) is refused, so a read can neither hang nor run forever. `name` is
// what messages call the file (FileNameText).
FileHandle OpenRegularFile(const std::filesystem::path& path, const std::u16string& name);

// Reads up to `capacity` bytes into `buffer`; 0 only at the end. Waits on a
// non-blocking descriptor instead of failing; throws the open message with
// `name` on a read error.
std::size_t ReadSome(int fd, std::u16string_view name, char* buffer, std::size_t capacity);

// Reads the descriptor to its end in pieces of at most `pieceSize` bytes and
// hands each to `consume`, which returns false to stop early.
void ReadInPieces(int fd, std::u16string_view name, std::size_t pieceSize,
                  const std::function<bool(std::string_view)>& consume);

// Each of the file's lines, decoded and split by the loader's rules, handed
// to onLine in order; the view is valid only during the call.
using OnTextLine = std::function<void(std::u16string_view line)>;
void ReadTextLines(const std::filesystem::path& path, const OnTextLine& onLine);
// The same for an already open descriptor of any kind, read to its end, and
// for bytes that arrive in pieces (as below); `name` stands for the file in
// messages.
void ReadTextLinesFromDescriptor(int fd, std::u16string_view name, const OnTextLine& onLine,
                                 std::size_t pieceSize = kReadPieceSize);
void ReadTextLinesFromSource(
    const std::function<std::size_t(char* buffer, std::size_t capacity)>& read,
    std::u16string_view name, const OnTextLine& onLine, std::size_t pieceSize = kReadPieceSize);

// The file's lines, decoded and split by the loader's rules.
std::vector<std::u16string> LoadTextLines(const std::filesystem::path& path);

// As LoadTextLines, for an already open descriptor of any kind (a pipe, say),
// read to its end. `name` stands for the file in messages. Both read a gzip
// file's decompressed text.
std::vector<std::u16string> LoadTextLinesFromDescriptor(int fd, std::u16string_view name,
                                                        std::size_t pieceSize = kReadPieceSize);

// The same for bytes that arrive in pieces (`read` fills up to `capacity`
// bytes and returns how many, 0 only at the end).
std::vector<std::u16string>
LoadTextLinesFromSource(const std::function<std::size_t(char* buffer, std::size_t capacity)>& read,
                        std::u16string_view name, std::size_t pieceSize = kReadPieceSize);

} // namespace core
