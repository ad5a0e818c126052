// The two XML import documents (discouraged and banned addresses): building
// from the list's text, encoding, saving and the export behind the buttons.
// Throws core::Error for values XML cannot carry and for files that cannot be
// created or written.
#pragma once

#include "core/AddressListWindow.h"
#include "core/files/AtomicFile.h"
#include "core/scan/AddressFamily.h"
#include "core/scan/AddressKey.h"
#include "core/scan/AddressScanner.h"
#include "core/scan/Ipv6Address.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace core {

enum class BanListKind { Discouraged, Banned };

struct BanListKindInfo {
    AddressPattern pattern;
    std::u16string_view rootElement;
    std::u16string_view matchType;
    std::u16string_view defaultFileName;
    std::u16string_view filter;
};

const BanListKindInfo& KindInfo(BanListKind kind);

class BanListDocument;

// The addresses a document of the text holds, in text order: every match of
// the kind's IPv4 pattern and, with IPv6 among the families, every IPv6
// address of the IPv6 rule (Ipv6Pattern.h). Both documents take IPv6
// addresses alike: the discouraged one's strict pattern and the banned one's
// loose pattern stay IPv4 patterns, and neither reads into an IPv6 address,
// so the 1.2.3.4 of ::ffff:1.2.3.4 or 64:ff9b::1.2.3.4, or the 1:2:3:4 that
// the loose pattern would see in 2001:db8::1:2:3:4, is no second address.
// With Both, an IPv4-mapped address is its IPv4 address, as a load counts
// it: onAddress gets its dotted value (1.2.3.4 for ::ffff:0102:0304) as if
// it were an IPv4 match. onAddress(ipv4, ipv6): an IPv4 match (an unpaired
// surrogate in it reads U+FFFD) with ipv6 null, or an IPv6 address with
// ipv4 empty; valid only during the call.
using OnBanListAddress = std::function<void(std::u16string_view ipv4, const Ipv6Address* ipv6)>;
void ForEachBanListAddress(std::u16string_view text, BanListKind kind, AddressFamilies families,
                           const OnBanListAddress& onAddress);

// The document of the addresses above. Addresses of digits and dots and
// reasons without "]]>" are written exactly as they stand; an IPv6 address
// in the form of RFC 5952. Anything else is made well-formed: markup
// characters and tab in an address become character references, a "]]>" in
// the reason splits the CDATA section. A character XML cannot carry at all (a
// C0 control other than tab, CR and LF, U+FFFE, U+FFFF, an unpaired
// surrogate) throws core::Error. With Ipv4, the families' default, IPv6
// addresses are no addresses here.
BanListDocument BuildBanListDocument(std::u16string_view text, std::u16string_view reason,
                                     BanListKind kind,
                                     AddressFamilies families = AddressFamilies::Ipv4);

// The document of a loaded list, the same as the one above gives for the
// list's text (AddressListText), straight from the packed keys: both patterns
// find each line of that text whole and nothing else, so no text of the list
// is made and nothing is scanned again. The document keeps the keys (moved in
// where the caller is done with them) and formats the addresses as it writes,
// an IPv6 key in the form of RFC 5952.
BanListDocument BuildBanListDocument(std::vector<AddressKey> list, std::u16string_view reason,
                                     BanListKind kind);

// A checked document, ready to be written: header item, one entry item per
// address found, closing item. It keeps the entries' addresses and the reason,
// not the items, so a large list is never held a second time as its document;
// the items and their bytes are produced as they are written, a block of
// entries at a time on several threads.
class BanListDocument {
public:
    // The number of items.
    std::size_t size() const { return EntryCount() + 2; }
    // One item, as the document holds it (lone CRs inside, no CR LF after).
    std::u16string operator[](std::size_t index) const;

    // The number of bytes WriteTo produces.
    std::uint64_t EncodedSize() const { return m_encodedSize; }
    // The items, each followed by CR LF, as UTF-8 without a mark. The sink's
    // Write is called one piece at a time, in order, but not always on the
    // calling thread.
    void WriteTo(ByteSink& sink) const;

private:
    friend BanListDocument BuildBanListDocument(std::u16string_view text,
                                                std::u16string_view reason, BanListKind kind,
                                                AddressFamilies families);
    friend BanListDocument BuildBanListDocument(std::vector<AddressKey> list,
                                                std::u16string_view reason, BanListKind kind);
    // The header, closing and text after every address, for a checked reason.
    BanListDocument(std::u16string_view reason, BanListKind kind);
    void CountBytes();
    std::size_t EntryCount() const { return m_fromKeys ? m_keys.size() : m_addressEnds.size(); }
    std::string Address(std::size_t entry) const;
    // The bytes of the block'th run of m_entriesPerBlock entries, the header
    // before the first and the closing after the last.
    std::string_view FormatBlock(std::size_t block, std::string& buffer) const;
    template <bool kShortGap>
    char* WriteEntries(char* out, std::size_t begin, std::size_t end) const;

    std::string m_header;    // UTF-8, up to the CR LF after it
    std::string m_entryTail; // behind the address: match type, reason, CR LF
    std::string m_gap;       // from one address to the next: the tail, then the next head
    std::string m_closing;   // with its CR LF
    std::size_t m_entriesPerBlock = 1;
    bool m_fromKeys = false;
    std::vector<AddressKey> m_keys; // a loaded list's addresses
    std::string m_addresses;        // or the escaped addresses, UTF-8, one after the other
    std::vector<std::size_t> m_addressEnds;
    std::uint64_t m_encodedSize = 0;
};

// The whole document's bytes at once, for standard output and the tests.
std::string EncodeBanListDocument(const BanListDocument& document);

// Replaces the file through WriteFileReplacing, written entry by entry; its
// core::Error passes on, and its warning (empty for none) comes back.
std::string SaveBanListDocument(const BanListDocument& document, const std::filesystem::path& path);

// Build, save dialog, write, then the open dialog's file name becomes the saved
// path plus ".xml". A cancelled dialog ends it without any change. The list is
// checked and its document prepared before the dialog opens; its addresses
// are those of the families the window's user looks for.
void ExportBanList(AddressListWindow& window, BanListKind kind);

} // namespace core
