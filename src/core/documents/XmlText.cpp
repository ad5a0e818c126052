#include "core/documents/XmlText.h"

#include "core/Error.h"
#include "core/text/Unicode.h"

#include <cstdio>
#include <string>

namespace core::detail {

namespace {

[[noreturn]] void RefuseCharacter(std::string_view holder, const char* kind, char16_t c)
{
    char code[8];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
    throw Error("The ban list cannot be written: " + std::string(holder) + " holds " + kind + " " +
                code + ", which XML does not allow");
}

} // namespace

void RequireXmlCharacters(std::u16string_view value, std::string_view holder)
{
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char16_t c = value[i];
        if (IsHighSurrogate(c) && i + 1 < value.size() && IsLowSurrogate(value[i + 1])) {
            ++i;
        } else if (IsSurrogate(c)) {
            RefuseCharacter(holder, "the unpaired surrogate", c);
        } else if ((c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') || c == 0xFFFE ||
                   c == 0xFFFF) {
            RefuseCharacter(holder, "the character", c);
        }
    }
}

std::u16string EscapeAttribute(std::u16string_view value)
{
    std::u16string out;
    out.reserve(value.size());
    for (const char16_t c : value) {
        switch (c) {
        case u'&':
            out += u"&amp;";
            break;
        case u'<':
            out += u"&lt;";
            break;
        case u'>':
            out += u"&gt;";
            break;
        case u'"':
            out += u"&quot;";
            break;
        case u'\t':
            out += u"&#9;";
            break;
        case u'\n':
            out += u"&#10;";
            break;
        case u'\r':
            out += u"&#13;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::u16string EscapeCdata(std::u16string_view value)
{
    constexpr std::u16string_view kEnd = u"]]>";
    std::u16string out;
    out.reserve(value.size());
    for (std::size_t start = 0;;) {
        const auto end = value.find(kEnd, start);
        if (end == std::u16string_view::npos) {
            out += value.substr(start);
            return out;
        }
        out += value.substr(start, end - start);
        out += u"]]]]><![CDATA[>";
        start = end + kEnd.size();
    }
}

} // namespace core::detail
