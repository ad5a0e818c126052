#include "core/text/TextDecoder.h"

#include "core/Error.h"
#include "core/Messages.h"
#include "core/text/TextEnd.h"
#include "core/text/Unicode.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace core {

namespace {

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

// Whether one of eight bytes is the text's end, a zero byte.
bool HasZeroByte(std::uint64_t word)
{
    static_assert(kTextEnd == 0);
    return ((word - 0x0101010101010101u) & ~word & kHighBits) != 0;
}

[[noreturn]] void ThrowNoMapping()
{
    throw Error(Translated(kNoMappingMessage));
}

// Length of the UTF-8 sequence at `s` (Unicode's table of well-formed byte
// sequences, Unicode.h, so overlongs, surrogates and values above U+10FFFF
// are refused), 0 when `avail` bytes are too few to tell, -1 when it is
// ill-formed. s[0] is no ASCII byte.
int Utf8Sequence(const unsigned char* s, std::size_t avail, char32_t& cp)
{
    const Utf8Lead lead = Utf8LeadOf(s[0]);
    if (lead.length < 2) {
        return -1;
    }
    cp = s[0] & lead.valueBits;
    unsigned char lo = lead.secondLow;
    unsigned char hi = lead.secondHigh;
    for (std::size_t k = 1; k < lead.length; ++k) {
        if (k >= avail) {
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
    return static_cast<int>(lead.length);
}

void AppendCodePoint(char16_t*& out, char32_t cp)
{
    if (cp < 0x10000) {
        *out++ = static_cast<char16_t>(cp);
    } else {
        *out++ = HighSurrogateOf(cp);
        *out++ = LowSurrogateOf(cp);
    }
}

// Grows `out` by at most `extra` units and hands back where to write; the
// caller trims with Commit().
char16_t* Reserve(std::u16string& out, std::size_t extra)
{
    const std::size_t old = out.size();
    out.resize(old + extra);
    return out.data() + old;
}

void Commit(std::u16string& out, const char16_t* end)
{
    out.resize(static_cast<std::size_t>(end - out.data()));
}

} // namespace

// --- TextStreamDecoder -------------------------------------------------------

EncodingMark DetectEncoding(std::string_view head)
{
    if (head.substr(0, 3) == "\xEF\xBB\xBF") {
        return {TextEncoding::Utf8, 3};
    }
    if (head.substr(0, 2) == "\xFF\xFE") {
        return {TextEncoding::Utf16Le, 2};
    }
    if (head.substr(0, 2) == "\xFE\xFF") {
        return {TextEncoding::Utf16Be, 2};
    }
    // Also a file shorter than the mark it began like.
    return {TextEncoding::Ansi, 0};
}

std::size_t UnitSize(TextEncoding encoding)
{
    return encoding == TextEncoding::Utf16Le || encoding == TextEncoding::Utf16Be ? 2 : 1;
}

TextStreamDecoder::TextStreamDecoder(TextEncoding encoding)
    : m_state(State::Given), m_encoding(encoding)
{
}

void TextStreamDecoder::Feed(std::string_view bytes, std::u16string& out)
{
    auto p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t n = bytes.size();
    while (m_state == State::Undecided && n > 0) {
        m_head[m_headSize++] = *p++;
        --n;
        Decide(false, out);
    }
    if (n > 0) {
        Decode(p, n, out);
    }
}

void TextStreamDecoder::Decide(bool final, std::u16string& out)
{
    const unsigned char* h = m_head;
    const std::size_t n = m_headSize;
    if (!final) {
        const bool markMayFollow = (n == 1 && (h[0] == 0xEF || h[0] == 0xFF || h[0] == 0xFE)) ||
                                   (n == 2 && h[0] == 0xEF && h[1] == 0xBB);
        if (markMayFollow) {
            return;
        }
    }
    const EncodingMark mark = DetectEncoding(std::string_view(reinterpret_cast<const char*>(h), n));
    m_encoding = mark.encoding;
    m_state = State::Decided;
    if (n > mark.size) {
        Decode(h + mark.size, n - mark.size, out);
    }
}

void TextStreamDecoder::Finish(std::u16string& out)
{
    if (m_state == State::Undecided) {
        Decide(true, out);
    }
    switch (m_encoding) {
    case TextEncoding::Utf8:
        if (m_pendingSize > 0) {
            ThrowNoMapping();
        }
        break;
    case TextEncoding::Utf16Le:
    case TextEncoding::Utf16Be:
        // A mark and one byte more: bytes remain but make no character. Only
        // the decoder that saw the mark knows that the file is that short.
        if (m_state == State::Decided && m_bytesAfterMark == 1) {
            ThrowNoMapping();
        }
        break;
    case TextEncoding::Ansi:
        break;
    }
}

bool TextStreamDecoder::Done() const
{
    return m_ended && m_encoding != TextEncoding::Utf8;
}

void TextStreamDecoder::Decode(const unsigned char* bytes, std::size_t size, std::u16string& out)
{
    m_bytesAfterMark += size;
    switch (m_encoding) {
    case TextEncoding::Utf8:
        DecodeUtf8(bytes, size, out);
        break;
    case TextEncoding::Utf16Le:
    case TextEncoding::Utf16Be:
        DecodeUtf16(bytes, size, out);
        break;
    case TextEncoding::Ansi:
        DecodeAnsi(bytes, size, out);
        break;
    }
}

std::size_t TextStreamDecoder::CompletePendingUtf8(const unsigned char* bytes, std::size_t size,
                                                   char16_t*& out)
{
    std::size_t i = 0;
    char32_t cp = 0;
    while (m_pendingSize < sizeof m_pending && i < size) {
        m_pending[m_pendingSize++] = bytes[i++];
        const int length = Utf8Sequence(m_pending, m_pendingSize, cp);
        if (length < 0) {
            ThrowNoMapping();
        }
        if (length > 0) {
            m_pendingSize = 0;
            if (!m_ended) {
                AppendCodePoint(out, cp);
            }
            break;
        }
    }
    return i;
}

void TextStreamDecoder::DecodeUtf8(const unsigned char* bytes, std::size_t size,
                                   std::u16string& out)
{
    // The platform converts the whole buffer before the text is cut at its
    // NUL, so bytes behind a NUL are checked but give no text.
    char16_t* const begin = Reserve(out, m_ended ? 0 : size + 1);
    char16_t* o = begin;
    std::size_t i = m_pendingSize > 0 ? CompletePendingUtf8(bytes, size, o) : 0;
    char32_t cp = 0;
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
                if (b == kTextEnd) {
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
                                    std::u16string& out)
{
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
    const std::size_t end =
        FindTextEnd(std::u16string_view(begin, static_cast<std::size_t>(o - begin)));
    if (end != std::u16string_view::npos) {
        o = begin + end;
        m_ended = true;
        m_pendingSize = 0;
    }
    Commit(out, o);
}

char16_t* TextStreamDecoder::StoreUnits(const unsigned char* bytes, std::size_t units,
                                        char16_t* out) const
{
    if (m_encoding == TextEncoding::Utf16Le) {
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
                                   std::u16string& out)
{
    if (m_ended) {
        return;
    }
    const std::size_t end =
        FindTextEnd(std::string_view(reinterpret_cast<const char*>(bytes), size));
    if (end != std::string_view::npos) {
        size = end;
        m_ended = true;
    }
    char16_t* const o = Reserve(out, size);
    for (std::size_t i = 0; i < size; ++i) {
        o[i] = kAnsi[bytes[i]];
    }
}

std::u16string DecodeText(std::string_view bytes)
{
    TextStreamDecoder decoder;
    std::u16string text;
    text.reserve(bytes.size());
    decoder.Feed(bytes, text);
    decoder.Finish(text);
    return text;
}

} // namespace core
