#include "core/Messages.h"

#include "core/files/SystemText.h"
#include "core/text/Utf.h"

namespace core {

std::string MessageText(std::string_view pattern, std::u16string_view name, std::string_view reason)
{
    return FormatMessage(pattern, {ToUtf8(name), TrimSystemText(reason)});
}

std::string DamagedText(std::u16string_view name, std::string_view format, std::string_view reason)
{
    return FormatMessage(kCompressedDamagedMessage, {ToUtf8(name), format, TrimSystemText(reason)});
}

std::string FormatMessage(std::string_view pattern, std::initializer_list<std::string_view> values)
{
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
    std::u16string text = FromUtf8(bytes);
    if (text.size() > limit) {
        text.resize(limit);
        // Not half a surrogate pair.
        if (!text.empty() && text.back() >= 0xD800 && text.back() <= 0xDBFF) {
            text.pop_back();
        }
        text += u'\u2026';
    }
    return ToUtf8(text);
}

} // namespace core
