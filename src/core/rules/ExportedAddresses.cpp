/*
 * Streams an export document through expat and collects the addresses of its entries. Feed and
 * Finish both go through Parse, which hands the bytes to XML_Parse; the static handlers of State
 * run inside that call, track the element depth, and either append to the addresses or record a
 * refusal that Parse throws afterwards. Finish sends the empty last piece that ends the document
 * and moves the addresses out, so it comes once, after the last Feed.
 */
#include "core/rules/ExportedAddresses.h"

#include "core/Error.h"
#include "core/Messages.h"
#include "core/documents/BanList.h"
#include "core/rules/AddressRanges.h"
#include "core/rules/RuleFile.h"
#include "core/text/TextFile.h"
#include "core/text/Utf.h"

#include <climits>
#include <cstring>
#include <expat.h>
#include <new>

namespace core {

struct ExportedAddressParser::State {
    std::u16string name;
    XML_Parser parser = nullptr;
    // Elements now open: 1 inside the root, 2 inside one of its children.
    unsigned depth = 0;
    ExportedAddresses addresses;
    // A refusal found in a handler: expat is C, so nothing may be thrown
    // through it; the handler stops the parser and the message is thrown
    // once XML_Parse has returned.
    std::string refusal;

    explicit State(std::u16string fileName) : name(std::move(fileName))
    {
        parser = XML_ParserCreate(nullptr);
        if (parser == nullptr) {
            throw std::bad_alloc();
        }
        // Expat keeps this pointer and passes it to the handlers, so a State must stay at its
        // address; that is why it cannot be copied.
        XML_SetUserData(parser, this);
        XML_SetElementHandler(parser, &State::StartElement, &State::EndElement);
        XML_SetStartDoctypeDeclHandler(parser, &State::StartDoctype);
        // Entities can only be declared inside a DOCTYPE, which is refused
        // at its start; this handler is the second lock on the same door.
        XML_SetEntityDeclHandler(parser, &State::EntityDecl);
    }
    ~State() { XML_ParserFree(parser); }
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    std::string LineText() const { return std::to_string(XML_GetCurrentLineNumber(parser)); }

    void Refuse(const char* pattern, std::string_view detail = {})
    {
        // The first refusal stands, since expat may still call some handlers after it has been
        // told to stop.
        if (refusal.empty()) {
            refusal = FormatMessage(pattern, {ToUtf8(name), LineText(), detail});
        }
        // XML_FALSE makes the stop final: XML_Parse returns an error, which leads Parse to throw
        // the refusal.
        XML_StopParser(parser, XML_FALSE);
    }

    static State& Of(void* data) { return *static_cast<State*>(data); }

    static bool IsRootName(const XML_Char* element)
    {
        for (const BanListKind kind : {BanListKind::Discouraged, BanListKind::Banned}) {
            if (ToUtf8(KindInfo(kind).rootElement) == element) {
                return true;
            }
        }
        return false;
    }

    static void XMLCALL StartElement(void* data, const XML_Char* element,
                                     const XML_Char** attributes)
    {
        State& s = Of(data);
        ++s.depth;
        if (s.depth == 1 && !IsRootName(element)) {
            s.Refuse(kExportWrongRootMessage, QuotedText(element));
            return;
        }
        // Only direct children of the root count; an entry nested deeper, at depth 3, is passed
        // over.
        if (s.depth != 2 || std::strcmp(element, "entry") != 0) {
            return;
        }
        for (const XML_Char** a = attributes; *a != nullptr; a += 2) {
            if (std::strcmp(a[0], "ip") == 0) {
                const std::string_view ip(a[1]);
                if (const auto value = ParseDottedAddress(ip)) {
                    s.addresses.ipv4.push_back(*value);
                } else if (const auto ipv6 = ParseIpv6Address(ip)) {
                    s.addresses.ipv6.push_back(*ipv6);
                }
            }
        }
    }

    // Expat reports an end for an empty element such as <entry/> too, so the depth is back at 1
    // before the next sibling.
    static void XMLCALL EndElement(void* data, const XML_Char*) { --Of(data).depth; }

    static void XMLCALL StartDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*,
                                     int)
    {
        Of(data).Refuse(kExportDoctypeMessage);
    }

    static void XMLCALL EntityDecl(void* data, const XML_Char*, int, const XML_Char*, int,
                                   const XML_Char*, const XML_Char*, const XML_Char*,
                                   const XML_Char*)
    {
        Of(data).Refuse(kExportDoctypeMessage);
    }
};

ExportedAddressParser::ExportedAddressParser(std::u16string name)
    : m_state(std::make_unique<State>(std::move(name)))
{
}

// Defined here, where State is complete, because the unique_ptr needs the whole type to delete it.
ExportedAddressParser::~ExportedAddressParser() = default;

void ExportedAddressParser::Parse(std::string_view bytes, bool last)
{
    State& s = *m_state;
    // XML_Parse takes an int length.
    do {
        // The cast to int below stays in range: 2 GiB go in as two pieces of 1073741823 bytes and
        // one of 2.
        const std::size_t piece = std::min<std::size_t>(bytes.size(), INT_MAX / 2);
        // Only the piece that uses up the bytes may be final. The loop tests at its end, so the
        // empty text from Finish still reaches XML_Parse once.
        const bool final = last && piece == bytes.size();
        if (XML_Parse(s.parser, bytes.data(), static_cast<int>(piece), final) == XML_STATUS_ERROR) {
            // A handler's refusal goes first, as expat's own code would then say only that parsing
            // was aborted.
            if (s.refusal.empty()) {
                const XML_Error code = XML_GetErrorCode(s.parser);
                if (code == XML_ERROR_NO_MEMORY) {
                    throw std::bad_alloc();
                }
                s.refusal = FormatMessage(kExportNotXmlMessage,
                                          {ToUtf8(s.name), s.LineText(), XML_ErrorString(code)});
            }
            throw Error(s.refusal);
        }
        bytes.remove_prefix(piece);
    } while (!bytes.empty());
}

void ExportedAddressParser::Feed(std::string_view bytes)
{
    if (!bytes.empty()) {
        Parse(bytes, false);
    }
}

ExportedAddresses ExportedAddressParser::Finish()
{
    // Only this call lets expat report a document that is empty or breaks off before its root is
    // closed.
    Parse({}, true);
    return std::move(m_state->addresses);
}

ExportedAddresses ParseExportedAddresses(std::string_view bytes, std::u16string_view name)
{
    ExportedAddressParser parser{std::u16string(name)};
    parser.Feed(bytes);
    return parser.Finish();
}

ExportedAddresses ReadExportedAddresses(const std::filesystem::path& path)
{
    const std::u16string name = FileNameText(path);
    ExportedAddressParser parser(name);
    ReadRuleFile(path, name, [&](std::string_view bytes) { parser.Feed(bytes); });
    return parser.Finish();
}

} // namespace core
