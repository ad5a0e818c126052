// The text policy of a load, one object for every reader: how a source's
// bytes are text. The encoding comes from the byte-order mark (ANSI without
// one, where UTF-8 is taken as it lies: core/text/TextDecoder.h); UTF-8 is
// checked on every byte; the text ends at the first NUL, and the bytes behind
// it are still checked; and the cut rule says where a chunk may end. Nothing
// here throws.
//
// The cut rule has two halves: the address family's (a chunk may end after
// any character that no match can contain: for IPv4 anything but an ASCII
// digit or a full stop, Ipv4Scanner::MayCutAfter) and the encoding's (in
// UTF-16 not after a high surrogate; in UTF-8 not in front of a continuation
// byte). The next chunk gets that one character as the context that \b looks
// at (ContextOf).
#pragma once

#include "core/text/TextDecoder.h"
#include "core/text/TextEnd.h"
#include "core/text/Unicode.h"

#include <cstddef>
#include <string_view>

namespace core::detail {

class TextPolicy {
public:
    TextPolicy() : TextPolicy(EncodingMark{TextEncoding::Ansi, 0}) {}
    explicit TextPolicy(EncodingMark mark)
        : m_encoding(mark.encoding), m_unit(UnitSize(mark.encoding)), m_markSize(mark.size)
    {
    }
    // From the first bytes of a source (up to three).
    static TextPolicy Of(std::string_view head) { return TextPolicy(DetectEncoding(head)); }

    TextEncoding Encoding() const { return m_encoding; }
    std::size_t Unit() const { return m_unit; } // bytes per code unit
    std::size_t MarkSize() const { return m_markSize; }
    // ANSI and UTF-8 are scanned as bytes; UTF-16 is decoded.
    bool ScansBytes() const
    {
        return m_encoding == TextEncoding::Ansi || m_encoding == TextEncoding::Utf8;
    }
    bool ChecksUtf8() const { return m_encoding == TextEncoding::Utf8; }

    // One code unit at byte `at` (wide units are two bytes).
    unsigned UnitAt(const char* bytes, std::size_t at) const
    {
        const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
        switch (m_encoding) {
        case TextEncoding::Utf16Le:
            return byte(at) | (unsigned{byte(at + 1)} << 8);
        case TextEncoding::Utf16Be:
            return (unsigned{byte(at)} << 8) | byte(at + 1);
        case TextEncoding::Ansi:
        case TextEncoding::Utf8:
            break;
        }
        return byte(at);
    }

    // The cut rule: a chunk may end after `before` and the next begin with
    // `after`. `family` is the address family's scanner; taken as its own
    // class, not the interface, its half of the rule is a direct call.
    template <class Family> bool IsCut(const Family& family, unsigned before, unsigned after) const
    {
        if (!family.MayCutAfter(before)) {
            return false;
        }
        switch (m_encoding) {
        case TextEncoding::Utf8:
            return !IsUtf8Continuation(static_cast<unsigned char>(after));
        case TextEncoding::Utf16Le:
        case TextEncoding::Utf16Be:
            return !IsHighSurrogate(before);
        case TextEncoding::Ansi:
            break;
        }
        return true;
    }

    // The character a chunk's \b sees before its first one. Only whether it
    // is a word character matters, and every non-ASCII character is none.
    static char16_t ContextOf(unsigned unit)
    {
        return unit < 0x80 ? static_cast<char16_t>(unit) : kReplacementCharacter;
    }

    // The NUL rule: whether the text ends in these bytes (whole units).
    bool HasTextEnd(const char* bytes, std::size_t size) const
    {
        if (m_unit == 1) {
            return FindTextEnd(std::string_view(bytes, size)) != std::string_view::npos;
        }
        for (std::size_t at = 0; at + 2 <= size; at += 2) {
            if (UnitAt(bytes, at) == kTextEnd) {
                return true;
            }
        }
        return false;
    }

private:
    TextEncoding m_encoding;
    std::size_t m_unit;
    std::size_t m_markSize;
};

} // namespace core::detail
