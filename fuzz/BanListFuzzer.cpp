// Target for the ban-list documents: whatever the list text and the reason
// hold, the document is either refused with the message, and only when the
// reason or an address holds a character XML cannot carry, or it is well-formed
// XML (libxml2 parses it) that reads back every address and the reason
// unchanged. Where nothing needs escaping the items are the plain format.
//
// Input: one byte of mode, one byte of reason length, the reason, then the list
// text. Mode bit 0 picks the kind (set: Banned). Bit 1 set: both are raw
// UTF-16LE (the length counts code units). Clear: each byte is one code unit,
// bytes from 0x80 up drawn from a table of characters that matter to XML.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include "core/Error.h"
#include "core/documents/BanList.h"
#include "core/text/Utf.h"

namespace {

using core::BanListKind;

constexpr char16_t kSpecial[] = {
    u'&',   u'<',   u'>',   u'"',   u'\'',  u'\t',  u']',   u'[',   u'\r',  u'\n',
    0x0000, 0x0001, 0x001F, 0x007F, 0x0085, 0x00FC, 0x2028, 0xFFFD, 0xFFFE, 0xFFFF,
    0xD83D, 0xDE00, 0xD800, 0xDFFF, u'.',   u'1',   u'9',   u'!',   u'C',   u' ',
};

std::u16string Decode(bool raw, std::string_view bytes)
{
    std::u16string text;
    if (raw) {
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
            text += static_cast<char16_t>(static_cast<std::uint8_t>(bytes[i]) |
                                          (static_cast<std::uint8_t>(bytes[i + 1]) << 8));
        }
        return text;
    }
    for (const char c : bytes) {
        const auto byte = static_cast<std::uint8_t>(c);
        text += byte < 0x80 ? char16_t{byte} : kSpecial[byte % std::size(kSpecial)];
    }
    return text;
}

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "ban list: %s\n", what);
    std::abort();
}

// Written out independently of the code under test: the characters XML 1.0
// cannot carry anywhere.
bool CarriesOnlyXmlCharacters(std::u16string_view value)
{
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char16_t c = value[i];
        const bool high = c >= 0xD800 && c <= 0xDBFF;
        const bool low = c >= 0xDC00 && c <= 0xDFFF;
        if (high && i + 1 < value.size() && value[i + 1] >= 0xDC00 && value[i + 1] <= 0xDFFF) {
            ++i;
        } else if (high || low || c == 0xFFFE || c == 0xFFFF ||
                   (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r')) {
            return false;
        }
    }
    return true;
}

// What an XML reader makes of the line ends in character data.
std::string AsParsed(std::u16string_view value)
{
    std::string text = core::ToUtf8(value);
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string Content(xmlChar* value)
{
    if (value == nullptr) {
        Fail("value missing");
    }
    std::string text(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return text;
}

bool IsElement(const xmlNode* node, const char* name)
{
    return node->type == XML_ELEMENT_NODE &&
           std::string_view(reinterpret_cast<const char*>(node->name)) == name;
}

void CheckReadBack(const std::string& bytes, BanListKind kind,
                   const std::vector<std::u16string>& addresses, std::u16string_view reason)
{
    const auto& info = core::KindInfo(kind);
    xmlDoc* doc = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), "ban-list.xml",
                                nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (doc == nullptr) {
        Fail("document is not well-formed");
    }
    const xmlNode* root = xmlDocGetRootElement(doc);
    if (root == nullptr || !IsElement(root, core::ToUtf8(info.rootElement).c_str())) {
        Fail("wrong root element");
    }
    std::size_t index = 0;
    for (xmlNode* entry = root->children; entry != nullptr; entry = entry->next) {
        if (entry->type != XML_ELEMENT_NODE) {
            continue;
        }
        if (!IsElement(entry, "entry") || index >= addresses.size()) {
            Fail("unexpected element");
        }
        if (Content(xmlGetProp(entry, BAD_CAST "ip")) != core::ToUtf8(addresses[index])) {
            Fail("address does not read back");
        }
        if (Content(xmlGetProp(entry, BAD_CAST "match_type")) != core::ToUtf8(info.matchType)) {
            Fail("match_type does not read back");
        }
        xmlNode* reasonNode = entry->children;
        while (reasonNode != nullptr && reasonNode->type != XML_ELEMENT_NODE) {
            reasonNode = reasonNode->next;
        }
        if (reasonNode == nullptr || !IsElement(reasonNode, "reason") ||
            Content(xmlNodeGetContent(reasonNode)) != AsParsed(reason)) {
            Fail("reason does not read back");
        }
        ++index;
    }
    if (index != addresses.size()) {
        Fail("entries missing");
    }
    xmlFreeDoc(doc);
}

bool NeedsNoEscaping(std::u16string_view address)
{
    return address.find_first_of(u"&<>\"\t") == std::u16string_view::npos;
}

void CheckPlainItems(const core::BanListDocument& document, BanListKind kind,
                     const std::vector<std::u16string>& addresses, std::u16string_view reason)
{
    if (reason.find(u"]]>") != std::u16string_view::npos) {
        return;
    }
    const auto& info = core::KindInfo(kind);
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        if (!NeedsNoEscaping(addresses[i])) {
            continue;
        }
        const std::u16string plain = u"  <entry ip=\"" + addresses[i] + u"\" match_type=\"" +
                                     std::u16string(info.matchType) +
                                     u"\">\r    <reason><![CDATA[" + std::u16string(reason) +
                                     u"]]></reason>\r  </entry>";
        if (document[i + 1] != plain) {
            Fail("plain entry changed");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2) {
        return 0;
    }
    const bool banned = (data[0] & 1) != 0;
    const bool raw = (data[0] & 2) != 0;
    const std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
    const std::size_t reasonBytes = std::min<std::size_t>(rest.size(), data[1] * (raw ? 2u : 1u));
    const std::u16string reason = Decode(raw, rest.substr(0, reasonBytes));
    const std::u16string text = Decode(raw, rest.substr(reasonBytes));
    const BanListKind kind = banned ? BanListKind::Banned : BanListKind::Discouraged;

    const auto addresses = core::FindAddresses(text, core::KindInfo(kind).pattern);
    bool carriable = CarriesOnlyXmlCharacters(reason);
    for (const auto& address : addresses) {
        carriable = carriable && CarriesOnlyXmlCharacters(address);
    }

    std::optional<core::BanListDocument> document;
    try {
        document = core::BuildBanListDocument(text, reason, kind);
    } catch (const core::Error& e) {
        if (carriable) {
            Fail("refused a document XML can carry");
        }
        if (!std::string_view(e.what()).starts_with("The ban list cannot be written: ")) {
            Fail("refused with another message");
        }
        return 0;
    }
    if (!carriable) {
        Fail("built a document XML cannot carry");
    }
    if (document->size() != addresses.size() + 2) {
        Fail("one entry per address");
    }
    CheckPlainItems(*document, kind, addresses, reason);
    const std::string bytes = core::EncodeBanListDocument(*document);
    // The save reserves this many bytes before it writes them.
    if (bytes.size() != document->EncodedSize()) {
        Fail("announced size differs from the bytes written");
    }
    CheckReadBack(bytes, kind, addresses, reason);
    return 0;
}
