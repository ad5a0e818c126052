#include "core/TextDecoder.h"

#include "core/SystemText.h"

#include "core/Error.h"
#include "core/Utf.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace core {

namespace {

constexpr char16_t kCr = u'\r';
constexpr char16_t kLf = u'\n';

// Windows-1252 from 0x80 to 0x9F. The five bytes the code page leaves
// undefined come out as the C1 control of the same value, as the Windows
// conversion gives them.
constexpr char16_t kAnsiHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

constexpr auto kAnsi = [] {
    std::array<char16_t, 256> table{};
    for (std::size_t b = 0; b < table.size(); ++b) {
        table[b] = (b >= 0x80 && b < 0xA0) ? kAnsiHigh[b - 0x80] : static_cast<char16_t>(b);
    }
    return table;
}();

constexpr std::uint64_t kHighBits = 0x8080808080808080u;

bool HasZeroByte(std::uint64_t word) {
    return ((word - 0x0101010101010101u) & ~word & kHighBits) != 0;
}

[[noreturn]] void ThrowNoMapping() { throw Error(kNoMappingMessage); }


// Length of the UTF-8 sequence at `s` (Unicode's table of well-formed byte
// sequences, so overlongs, surrogates and values above U+10FFFF are refused),
// 0 when `avail` bytes are too few to tell, -1 when it is ill-formed.
int Utf8Sequence(const unsigned char* s, std::size_t avail, char32_t& cp) {
    const unsigned char b0 = s[0];
    int length = 0;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        cp = b0 & 0x1Fu;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        cp = b0 & 0x0Fu;
        if (b0 == 0xE0) {
            lo = 0xA0;
        } else if (b0 == 0xED) {
            hi = 0x9F;
        }
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        cp = b0 & 0x07u;
        if (b0 == 0xF0) {
            lo = 0x90;
        } else if (b0 == 0xF4) {
            hi = 0x8F;
        }
    } else {
        return -1;
    }
    for (int k = 1; k < length; ++k) {
        if (static_cast<std::size_t>(k) >= avail) {
            return 0;
        }
        const unsigned char b = s[k];
        if (b < lo || b > hi) {
            return -1;
        }
        lo = 0x80;
        hi = 0xBF;
        cp = (cp << 6) | (b & 0x3Fu);
    }
    return length;
}

void AppendCodePoint(char16_t*& out, char32_t cp) {
    if (cp < 0x10000) {
        *out++ = static_cast<char16_t>(cp);
    } else {
        cp -= 0x10000;
        *out++ = static_cast<char16_t>(0xD800 + (cp >> 10));
        *out++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
}

// Grows `out` by at most `extra` units and hands back where to write; the
// caller trims with Commit().
char16_t* Reserve(std::u16string& out, std::size_t extra) {
    const std::size_t old = out.size();
    out.resize(old + extra);
    return out.data() + old;
}

void Commit(std::u16string& out, const char16_t* end) {
    out.resize(static_cast<std::size_t>(end - out.data()));
}

} // namespace

std::string CannotOpenText(std::u16string_view name, std::string_view reason) {
    // Placeholders filled by position, so a "%s" inside a file name stays as it is.
    const std::string_view pattern = kCannotOpenMessage;
    const std::size_t first = pattern.find("%s");
    const std::size_t second = pattern.find("%s", first + 2);
    std::string text;
    text += pattern.substr(0, first);
    // what() ends at a NUL, so one inside a name is shown as U+FFFD.
    std::u16string shown(name);
    std::replace(shown.begin(), shown.end(), u'\0', u'\uFFFD');
    text += ToUtf8(shown);
    text += pattern.substr(first + 2, second - first - 2);
    text += TrimSystemText(reason);
    text += pattern.substr(second + 2);
    return text;
}

// --- TextStreamDecoder -------------------------------------------------------

void TextStreamDecoder::Feed(std::string_view bytes, std::u16string& out) {
    auto p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t n = bytes.size();
    while (m_encoding == Encoding::Undecided && n > 0) {
        m_head[m_headSize++] = *p++;
        --n;
        Decide(false, out);
    }
    if (n > 0) {
        Decode(p, n, out);
    }
}

void TextStreamDecoder::Decide(bool final, std::u16string& out) {
    const unsigned char* h = m_head;
    const std::size_t n = m_headSize;
    if (!final) {
        const bool markMayFollow = (n == 1 && (h[0] == 0xEF || h[0] == 0xFF || h[0] == 0xFE)) ||
                                   (n == 2 && h[0] == 0xEF && h[1] == 0xBB);
        if (markMayFollow) {
            return;
        }
    }
    std::size_t skip = 0;
    if (n >= 3 && h[0] == 0xEF && h[1] == 0xBB && h[2] == 0xBF) {
        m_encoding = Encoding::Utf8;
        skip = 3;
    } else if (n >= 2 && h[0] == 0xFF && h[1] == 0xFE) {
        m_encoding = Encoding::Utf16Le;
        skip = 2;
    } else if (n >= 2 && h[0] == 0xFE && h[1] == 0xFF) {
        m_encoding = Encoding::Utf16Be;
        skip = 2;
    } else {
        // Also a file shorter than the mark it began like.
        m_encoding = Encoding::Ansi;
    }
    if (n > skip) {
        Decode(h + skip, n - skip, out);
    }
}

void TextStreamDecoder::Finish(std::u16string& out) {
    if (m_encoding == Encoding::Undecided) {
        Decide(true, out);
    }
    switch (m_encoding) {
    case Encoding::Utf8:
        if (m_pendingSize > 0) {
            ThrowNoMapping();
        }
        break;
    case Encoding::Utf16Le:
    case Encoding::Utf16Be:
        // A mark and one byte more: bytes remain but make no character.
        if (m_bytesAfterMark == 1) {
            ThrowNoMapping();
        }
        break;
    default:
        break;
    }
}

bool TextStreamDecoder::Done() const { return m_ended && m_encoding != Encoding::Utf8; }

void TextStreamDecoder::Decode(const unsigned char* bytes, std::size_t size, std::u16string& out) {
    m_bytesAfterMark += size;
    switch (m_encoding) {
    case Encoding::Utf8:
        DecodeUtf8(bytes, size, out);
        break;
    case Encoding::Utf16Le:
    case Encoding::Utf16Be:
        DecodeUtf16(bytes, size, out);
        break;
    default:
        DecodeAnsi(bytes, size, out);
        break;
    }
}

void TextStreamDecoder::DecodeUtf8(const unsigned char* bytes, std::size_t size,
                                   std::u16string& out) {
    // The platform converts the whole buffer before the text is cut at its
    // NUL, so bytes behind a NUL are checked but give no text.
    char16_t* const begin = Reserve(out, m_ended ? 0 : size + 1);
    char16_t* o = begin;
    std::size_t i = 0;
    char32_t cp = 0;
    if (m_pendingSize > 0) {
        while (m_pendingSize < sizeof m_pending && i < size) {
            m_pending[m_pendingSize++] = bytes[i++];
            const int length = Utf8Sequence(m_pending, m_pendingSize, cp);
            if (length < 0) {
                ThrowNoMapping();
            }
            if (length > 0) {
                m_pendingSize = 0;
                if (!m_ended) {
                    AppendCodePoint(o, cp);
                }
                break;
            }
        }
    }
    if (m_pendingSize == 0) {
        while (i < size) {
            // Eight ASCII bytes at a time: logs are mostly ASCII.
            if (size - i >= 8) {
                std::uint64_t word = 0;
                std::memcpy(&word, bytes + i, 8);
                if ((word & kHighBits) == 0 && (m_ended || !HasZeroByte(word))) {
                    if (!m_ended) {
                        for (std::size_t k = 0; k < 8; ++k) {
                            o[k] = bytes[i + k];
                        }
                        o += 8;
                    }
                    i += 8;
                    continue;
                }
            }
            const unsigned char b = bytes[i];
            if (b < 0x80) {
                if (b == 0) {
                    m_ended = true;
                }
                if (!m_ended) {
                    *o++ = b;
                }
                ++i;
                continue;
            }
            const int length = Utf8Sequence(bytes + i, size - i, cp);
            if (length < 0) {
                ThrowNoMapping();
            }
            if (length == 0) {
                std::copy(bytes + i, bytes + size, m_pending);
                m_pendingSize = size - i;
                break;
            }
            if (!m_ended) {
                AppendCodePoint(o, cp);
            }
            i += static_cast<std::size_t>(length);
        }
    }
    Commit(out, o);
}

void TextStreamDecoder::DecodeUtf16(const unsigned char* bytes, std::size_t size,
                                    std::u16string& out) {
    if (m_ended) {
        return;
    }
    std::size_t i = 0;
    char16_t* const begin = Reserve(out, (size + 1) / 2);
    char16_t* o = begin;
    if (m_pendingSize == 1) {
        m_pending[1] = bytes[0];
        m_pendingSize = 0;
        i = 1;
        o = StoreUnits(m_pending, 1, o);
    }
    const std::size_t units = (size - i) / 2;
    o = StoreUnits(bytes + i, units, o);
    i += 2 * units;
    if (i < size) {
        m_pending[0] = bytes[i];
        m_pendingSize = 1;
    }
    // The text ends at the first NUL unit.
    const auto* nul =
        std::char_traits<char16_t>::find(begin, static_cast<std::size_t>(o - begin), 0);
    if (nul != nullptr) {
        o = const_cast<char16_t*>(nul);
        m_ended = true;
        m_pendingSize = 0;
    }
    Commit(out, o);
}

char16_t* TextStreamDecoder::StoreUnits(const unsigned char* bytes, std::size_t units,
                                        char16_t* out) const {
    if (m_encoding == Encoding::Utf16Le) {
        for (std::size_t k = 0; k < units; ++k) {
            out[k] = static_cast<char16_t>(bytes[2 * k] | (bytes[2 * k + 1] << 8));
        }
    } else {
        for (std::size_t k = 0; k < units; ++k) {
            out[k] = static_cast<char16_t>((bytes[2 * k] << 8) | bytes[2 * k + 1]);
        }
    }
    return out + units;
}

void TextStreamDecoder::DecodeAnsi(const unsigned char* bytes, std::size_t size,
                                   std::u16string& out) {
    if (m_ended) {
        return;
    }
    const auto* nul = static_cast<const unsigned char*>(std::memchr(bytes, 0, size));
    if (nul != nullptr) {
        size = static_cast<std::size_t>(nul - bytes);
        m_ended = true;
    }
    char16_t* const o = Reserve(out, size);
    for (std::size_t i = 0; i < size; ++i) {
        o[i] = kAnsi[bytes[i]];
    }
}

// --- Lines -------------------------------------------------------------------

void LineSplitter::Append(std::u16string_view text, std::vector<std::u16string>& lines) {
    std::size_t i = 0;
    // A CR LF pair is one break, also when a piece ends between the two.
    if (m_afterCr && !text.empty()) {
        m_afterCr = false;
        if (text[0] == kLf) {
            i = 1;
        }
    }
    while (i < text.size()) {
        std::size_t stop = i;
        while (stop < text.size() && text[stop] != kCr && text[stop] != kLf) {
            ++stop;
        }
        if (stop > i) {
            m_line.append(text.data() + i, stop - i);
            m_lineOpen = true;
        }
        if (stop == text.size()) {
            return;
        }
        lines.push_back(std::move(m_line));
        m_line.clear();
        m_lineOpen = false;
        i = stop + 1;
        if (text[stop] == kCr) {
            if (i == text.size()) {
                m_afterCr = true;
            } else if (text[i] == kLf) {
                ++i;
            }
        }
    }
}

void LineSplitter::Finish(std::vector<std::u16string>& lines) {
    if (m_lineOpen) {
        lines.push_back(std::move(m_line));
        m_line.clear();
        m_lineOpen = false;
    }
}

std::u16string DecodeText(std::string_view bytes) {
    TextStreamDecoder decoder;
    std::u16string text;
    text.reserve(bytes.size());
    decoder.Feed(bytes, text);
    decoder.Finish(text);
    return text;
}

std::vector<std::u16string> SplitLines(std::u16string_view text) {
    text = text.substr(0, text.find(u'\0'));
    std::vector<std::u16string> lines;
    LineSplitter splitter;
    splitter.Append(text, lines);
    splitter.Finish(lines);
    return lines;
}

std::u16string JoinLines(const std::vector<std::u16string>& lines) {
    std::size_t size = 0;
    for (const auto& line : lines) {
        size += line.size() + 2;
    }
    std::u16string text;
    text.reserve(size);
    for (const auto& line : lines) {
        text += line;
        text += u"\r\n";
    }
    return text;
}

// --- Files -------------------------------------------------------------------

FileHandle::~FileHandle() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

FileHandle OpenRegularFile(std::u16string_view path, std::u16string& absolutePath) {
    absolutePath = AbsolutePath(path);
    // The system's name ends at a NUL; opening what stands before it would
    // read another file than the one named.
    if (path.find(u'\0') != std::u16string_view::npos) {
        throw Error(CannotOpenText(absolutePath, SystemErrorText(EINVAL)));
    }
    // O_NONBLOCK keeps the open of a FIFO without a writer from waiting; the
    // descriptor is refused below before anything is read from it.
    FileHandle file(::open(ToUtf8(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0) {
        throw Error(CannotOpenText(absolutePath, SystemErrorText(errno)));
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) {
        throw Error(CannotOpenText(absolutePath, SystemErrorText(errno)));
    }
    if (S_ISDIR(info.st_mode)) {
        throw Error(CannotOpenText(absolutePath, SystemErrorText(EISDIR)));
    }
    if (!S_ISREG(info.st_mode)) {
        throw Error(CannotOpenText(absolutePath, "Not a regular file"));
    }
    return file;
}

void ReadInPieces(int fd, std::u16string_view name, std::size_t pieceSize,
                  const std::function<bool(std::string_view)>& consume) {
    std::string buffer(std::max<std::size_t>(pieceSize, 1), '\0');
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0) {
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
        if (got == 0) {
            return;
        }
        if (!consume(std::string_view(buffer.data(), static_cast<std::size_t>(got)))) {
            return;
        }
    }
}

std::vector<std::u16string> LoadTextLinesFromDescriptor(int fd, std::u16string_view name,
                                                        std::size_t pieceSize) {
    TextStreamDecoder decoder;
    LineSplitter splitter;
    std::vector<std::u16string> lines;
    std::u16string text;
    ReadInPieces(fd, name, pieceSize, [&](std::string_view bytes) {
        text.clear();
        decoder.Feed(bytes, text);
        splitter.Append(text, lines);
        return !decoder.Done();
    });
    text.clear();
    decoder.Finish(text);
    splitter.Append(text, lines);
    splitter.Finish(lines);
    return lines;
}

std::vector<std::u16string> LoadTextLinesFromDescriptor(int fd, std::u16string_view name) {
    return LoadTextLinesFromDescriptor(fd, name, kReadPieceSize);
}

std::vector<std::u16string> LoadTextLines(std::u16string_view path) {
    std::u16string absolutePath;
    const FileHandle file = OpenRegularFile(path, absolutePath);
    return LoadTextLinesFromDescriptor(file.get(), absolutePath);
}

} // namespace core
