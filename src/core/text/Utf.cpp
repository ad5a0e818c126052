#include "core/text/Utf.h"

#include <algorithm>

#include "core/text/Unicode.h"

namespace core {

namespace {

void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

void AppendUtf16(std::u16string& out, char32_t cp)
{
    if (cp < 0x10000) {
        out += static_cast<char16_t>(cp);
    } else {
        out += HighSurrogateOf(cp);
        out += LowSurrogateOf(cp);
    }
}

} // namespace

std::string ToUtf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            AppendUtf8(out, CodePointOfPair(c, text[i + 1]));
            ++i;
        } else if (IsSurrogate(c)) {
            AppendUtf8(out, kReplacementCharacter);
        } else {
            AppendUtf8(out, c);
        }
    }
    return out;
}

namespace {

// Decodes UTF-8; each byte of an ill-formed sequence goes to `onInvalid`.
template <class OnInvalid>
std::u16string DecodeUtf8Lenient(std::string_view text, OnInvalid&& onInvalid)
{
    std::u16string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        if (b0 < 0x80) {
            out += char16_t(b0);
            ++i;
            continue;
        }
        // Unicode's table, as the strict decoder reads it.
        const Utf8Lead lead = Utf8LeadOf(b0);
        const std::size_t length = lead.length;
        char32_t cp = b0 & lead.valueBits;
        bool ok = length > 0 && i + length <= text.size();
        for (std::size_t k = 1; ok && k < length; ++k) {
            const auto b = static_cast<unsigned char>(text[i + k]);
            ok = k == 1 ? b >= lead.secondLow && b <= lead.secondHigh : IsUtf8Continuation(b);
            cp = (cp << 6) | (b & 0x3F);
        }
        if (ok) {
            AppendUtf16(out, cp);
            i += length;
        } else {
            onInvalid(out, b0);
            ++i;
        }
    }
    return out;
}

} // namespace

std::u16string FromUtf8(std::string_view text)
{
    return DecodeUtf8Lenient(
        text, [](std::u16string& out, unsigned char) { out += kReplacementCharacter; });
}

namespace {

void AppendHexByte(std::u16string& out, unsigned char byte)
{
    constexpr char16_t kHex[] = u"0123456789ABCDEF";
    out += u"\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
}

// C0 and C1 control characters and DEL: what a terminal may take as a command.
bool IsControl(char16_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

} // namespace

std::u16string PathText(const std::filesystem::path& path)
{
    const std::u16string decoded = DecodeUtf8Lenient(path.native(), AppendHexByte);
    if (std::none_of(decoded.begin(), decoded.end(), IsControl)) {
        return decoded;
    }
    // A control character is shown by its UTF-8 bytes, as a byte that is not
    // UTF-8 is, so that a name cannot move the cursor or recolour a terminal.
    std::u16string text;
    text.reserve(decoded.size() + 8);
    for (const char16_t c : decoded) {
        if (c < 0x80 && IsControl(c)) {
            AppendHexByte(text, static_cast<unsigned char>(c));
        } else if (IsControl(c)) {
            AppendHexByte(text, 0xC2);
            AppendHexByte(text, static_cast<unsigned char>(c));
        } else {
            text += c;
        }
    }
    return text;
}

std::filesystem::path PathFromUtf16(std::u16string_view text)
{
    return std::filesystem::path(ToUtf8(text));
}

} // namespace core
