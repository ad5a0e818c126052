#include "core/Messages.h"

#include "core/files/SystemText.h"
#include "core/text/Catalogue.h"
#include "core/text/Unicode.h"
#include "core/text/Utf.h"

namespace core {

namespace {

void AppendHexByte(std::string& out, unsigned char byte)
{
    constexpr char kHex[] = "0123456789ABCDEF";
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
}

} // namespace

const char* Translated(const char* message) noexcept
{
    const Catalogue* catalogue = MessageCatalogue();
    const char* translation = catalogue ? catalogue->Find(message) : nullptr;
    return translation ? translation : message;
}

std::string_view Translated(std::string_view message) noexcept
{
    const Catalogue* catalogue = MessageCatalogue();
    const char* translation = catalogue ? catalogue->Find(message) : nullptr;
    return translation ? std::string_view(translation) : message;
}

std::string MessageText(std::string_view pattern, std::u16string_view name, std::string_view reason)
{
    // A system's text comes translated already (SystemErrorText); our own
    // reasons (kNotRegularFileReason, ...) are translated here.
    return FormatMessage(pattern, {ToUtf8(name), Translated(TrimSystemText(reason))});
}

std::string DamagedText(std::u16string_view name, std::string_view format, std::string_view reason)
{
    return FormatMessage(kCompressedDamagedMessage, {ToUtf8(name), format, TrimSystemText(reason)});
}

std::string FormatMessage(std::string_view pattern, std::initializer_list<std::string_view> values)
{
    pattern = Translated(pattern);
    std::string text;
    const auto* value = values.begin();
    for (std::size_t at = 0;;) {
        const std::size_t next = value != values.end() ? pattern.find("%s", at) : pattern.npos;
        if (next == pattern.npos) {
            text += pattern.substr(at);
            return text;
        }
        text += pattern.substr(at, next - at);
        for (const char c : *value++) {
            if (c == '\0') {
                text += "\xEF\xBF\xBD";
            } else {
                text += c;
            }
        }
        at = next + 2;
    }
}

std::string QuotedText(std::string_view bytes, std::size_t limit)
{
    // No character takes more than four bytes, so this is enough to tell
    // whether the text is longer than the limit, and a long line costs no
    // more than a short one.
    const std::size_t enough = limit < bytes.size() / 4 ? 4 * (limit + 1) : bytes.size();
    std::u16string text = FromUtf8(bytes.substr(0, enough));
    if (text.size() > limit) {
        text.resize(limit);
        // Not half a surrogate pair.
        if (!text.empty() && IsHighSurrogate(text.back())) {
            text.pop_back();
        }
        text += u'\u2026';
    }
    const std::string utf8 = ToUtf8(text);
    std::string quoted;
    quoted.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        if (byte < 0x20 || byte == 0x7F) {
            AppendHexByte(quoted, byte);
        } else if (byte == 0xC2 && i + 1 < utf8.size() &&
                   static_cast<unsigned char>(utf8[i + 1]) <= 0x9F) {
            // U+0080 to U+009F: valid UTF-8 here, so the next byte is at least 0x80.
            AppendHexByte(quoted, byte);
            AppendHexByte(quoted, static_cast<unsigned char>(utf8[++i]));
        } else {
            quoted += utf8[i];
        }
    }
    return quoted;
}

} // namespace core
