// The addresses of earlier export documents (discouraged_ips.xml,
// banned_ips.xml as this program or the forum writes them), read with expat so
// that any well-formed spelling of them is understood. A document type
// declaration is refused before anything in it takes effect: the documents
// never carry one, and it is the only place where entities can be declared
// (billion laughs) or an external file named. Throws core::Error with the
// parser's message, the file and the line.
#pragma once

#include "core/rules/AddressRanges.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace core {

// The values of the `ip` attributes of the root's `entry` elements by family,
// each in document order: plain dotted addresses, and IPv6 addresses in any
// text form of RFC 4291 (2001:DB8::1 is 2001:db8::1). An `ip` that is neither
// (a range, a port, brackets, a zone, an edited line) is passed over.
struct ExportedAddresses {
    std::vector<std::uint32_t> ipv4;
    std::vector<Ipv6Address> ipv6;

    friend bool operator==(const ExportedAddresses&, const ExportedAddresses&) = default;
};

class ExportedAddressParser {
public:
    // `name` stands for the file in messages.
    explicit ExportedAddressParser(std::u16string name);
    ~ExportedAddressParser();
    ExportedAddressParser(const ExportedAddressParser&) = delete;
    ExportedAddressParser& operator=(const ExportedAddressParser&) = delete;

    void Feed(std::string_view bytes);
    ExportedAddresses Finish();

private:
    struct State;
    void Parse(std::string_view bytes, bool last);

    std::unique_ptr<State> m_state;
};

ExportedAddresses ParseExportedAddresses(std::string_view bytes, std::u16string_view name);

ExportedAddresses ReadExportedAddresses(const std::filesystem::path& path);

} // namespace core
