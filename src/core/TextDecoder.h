// Reading a text file the way the list is loaded: byte-order mark, strict
// UTF-8, UTF-16 in either byte order, otherwise Windows-1252; the text ends at
// its first NUL; lines end at CR LF, CR or LF. Throws core::Error with the
// user's message when the file cannot be opened, read or decoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace core {

inline constexpr char kCannotOpenMessage[] = "Datei %s kann nicht geöffnet werden. %s";
inline constexpr char kNoMappingMessage[] =
    "Keine Zuordnung für Unicode-Zeichen in der Multibyte-Zielcodeseite vorhanden";

// How many bytes the readers below take from a file at once.
inline constexpr std::size_t kReadPieceSize = std::size_t{256} << 10;

// The whole content of a file, decoded and cut at the first NUL.
std::u16string DecodeText(std::string_view bytes);

// Lines by the splitting rules; a break at the very end adds no empty line.
std::vector<std::u16string> SplitLines(std::u16string_view text);

// Each line followed by CR LF, the last one included.
std::u16string JoinLines(const std::vector<std::u16string>& lines);

std::vector<std::u16string> LoadTextLines(std::u16string_view path);

// As LoadTextLines, for an already open descriptor of any kind (a pipe, say),
// read to its end. `name` stands for the file in messages.
std::vector<std::u16string> LoadTextLinesFromDescriptor(int fd, std::u16string_view name);
std::vector<std::u16string> LoadTextLinesFromDescriptor(int fd, std::u16string_view name,
                                                        std::size_t pieceSize);

// The text "Datei <name> kann nicht geöffnet werden. <reason>", the reason
// without trailing white space and full stops.
std::string CannotOpenText(std::u16string_view name, std::string_view reason);

// DecodeText for a file that arrives in pieces of any size: a mark, a UTF-8
// sequence or a UTF-16 code unit may be split anywhere. Feed() throws as soon
// as ill-formed UTF-8 is seen, Finish() when the file ends inside a sequence.
class TextStreamDecoder {
  public:
    // Appends the text decoded from the next bytes of the file to `out`.
    void Feed(std::string_view bytes, std::u16string& out);
    // After the last piece.
    void Finish(std::u16string& out);
    // True once later bytes can change neither the text nor the outcome, so
    // a reader may stop. UTF-8 behind a NUL still has to be checked.
    bool Done() const;

  private:
    enum class Encoding { Undecided, Utf8, Utf16Le, Utf16Be, Ansi };

    void Decide(bool final, std::u16string& out);
    void Decode(const unsigned char* bytes, std::size_t size, std::u16string& out);
    void DecodeUtf8(const unsigned char* bytes, std::size_t size, std::u16string& out);
    void DecodeUtf16(const unsigned char* bytes, std::size_t size, std::u16string& out);
    void DecodeAnsi(const unsigned char* bytes, std::size_t size, std::u16string& out);
    char16_t* StoreUnits(const unsigned char* bytes, std::size_t units, char16_t* out) const;

    Encoding m_encoding = Encoding::Undecided;
    unsigned char m_head[3] = {};
    std::size_t m_headSize = 0;
    // A UTF-8 sequence or UTF-16 code unit that the last piece cut off.
    unsigned char m_pending[4] = {};
    std::size_t m_pendingSize = 0;
    std::uint64_t m_bytesAfterMark = 0;
    bool m_ended = false;
};

// Cuts decoded text into lines as it arrives; a line may span pieces.
class LineSplitter {
  public:
    void Append(std::u16string_view text, std::vector<std::u16string>& lines);
    void Finish(std::vector<std::u16string>& lines);

  private:
    std::u16string m_line;
    bool m_afterCr = false;
    bool m_lineOpen = false;
};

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
// device) is refused, so a read can neither hang nor run forever. The message
// names the file by its absolute path, which `absolutePath` receives.
FileHandle OpenRegularFile(std::u16string_view path, std::u16string& absolutePath);

// Reads the descriptor to its end in pieces of at most `pieceSize` bytes and
// hands each to `consume`, which returns false to stop early. Waits on a
// non-blocking descriptor instead of failing.
void ReadInPieces(int fd, std::u16string_view name, std::size_t pieceSize,
                  const std::function<bool(std::string_view)>& consume);

} // namespace core
