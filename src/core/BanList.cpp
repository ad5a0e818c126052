#include "core/BanList.h"

#include "core/AtomicFile.h"
#include "core/Error.h"
#include "core/Utf.h"

#include <cstdio>
#include <string>

namespace core {

namespace {

const BanListKindInfo kDiscouraged{AddressPattern::Strict, u"discouraged_ips", u"discouraged",
                                   u"discouraged_ips.xml", u"discouraged_ips.xml|*.xml"};
const BanListKindInfo kBanned{AddressPattern::Loose, u"banned_ips", u"banned", u"banned_ips.xml",
                              u"banned_ips.xml|*.xml"};

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

[[noreturn]] void RefuseCharacter(std::string_view holder, const char* kind, char16_t c)
{
    char code[8];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
    throw Error("The ban list cannot be written: " + std::string(holder) + " holds " + kind + " " +
                code + ", which XML does not allow");
}

// XML 1.0 has no way to carry these at all, not even as character references,
// so escaping cannot save the document; the export is refused instead.
void RequireXmlCharacters(std::u16string_view value, std::string_view holder)
{
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char16_t c = value[i];
        if (IsHighSurrogate(c) && i + 1 < value.size() && IsLowSurrogate(value[i + 1])) {
            ++i;
        } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
            RefuseCharacter(holder, "the unpaired surrogate", c);
        } else if ((c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') || c == 0xFFFE ||
                   c == 0xFFFF) {
            RefuseCharacter(holder, "the character", c);
        }
    }
}

// The loose pattern lets any character but a line break stand between the
// numbers. Tab (and CR, LF, which a match cannot hold) are written as
// references too, since a reader's attribute normalisation would turn them into
// spaces.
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

// A CDATA section cannot hold its own terminator, so every "]]>" ends the
// section after "]]" and opens a new one for the ">".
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

} // namespace

const BanListKindInfo& KindInfo(BanListKind kind)
{
    return kind == BanListKind::Discouraged ? kDiscouraged : kBanned;
}

BanListDocument BuildBanListDocument(std::u16string_view text, std::u16string_view reason,
                                     BanListKind kind)
{
    const BanListKindInfo& info = KindInfo(kind);
    RequireXmlCharacters(reason, "the reason");
    const std::u16string cdataReason = EscapeCdata(reason);

    BanListDocument document;
    document.push_back(u"<?xml version=\"1.0\" encoding=\"utf-8\"?>\r<" +
                       std::u16string(info.rootElement) + u">");
    for (const std::u16string& address : FindAddresses(text, info.pattern)) {
        RequireXmlCharacters(address, "an address");
        std::u16string entry = u"  <entry ip=\"";
        entry += EscapeAttribute(address);
        entry += u"\" match_type=\"";
        entry += info.matchType;
        entry += u"\">\r    <reason><![CDATA[";
        entry += cdataReason;
        entry += u"]]></reason>\r  </entry>";
        document.push_back(std::move(entry));
    }
    document.push_back(u"</" + std::u16string(info.rootElement) + u">");
    return document;
}

std::string EncodeBanListDocument(const BanListDocument& document)
{
    // Item by item: a joined UTF-16 copy of a large list would double the
    // memory the export needs.
    std::size_t units = 0;
    for (const std::u16string& item : document) {
        units += item.size() + 2;
    }
    std::string bytes;
    bytes.reserve(units);
    for (const std::u16string& item : document) {
        bytes += ToUtf8(item);
        bytes += "\r\n";
    }
    return bytes;
}

void SaveBanListDocument(const BanListDocument& document, std::u16string_view path)
{
    WriteFileReplacing(path, EncodeBanListDocument(document));
}

void ExportBanList(AddressListWindow& window, BanListKind kind)
{
    const BanListKindInfo& info = KindInfo(kind);
    const BanListDocument document =
        BuildBanListDocument(window.MemoText(), window.ReasonText(), kind);

    FileDialog& saveDialog = window.SaveDialog();
    saveDialog.SetFileName(info.defaultFileName);
    saveDialog.SetFilter(info.filter);
    if (!saveDialog.Execute()) {
        return;
    }
    const std::u16string path = saveDialog.FileName();
    SaveBanListDocument(document, path);
    window.OpenDialog().SetFileName(path + u".xml");
}

} // namespace core
