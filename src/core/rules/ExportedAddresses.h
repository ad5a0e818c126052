// The addresses of earlier export documents (discouraged_ips.xml,
// banned_ips.xml as this program or the forum writes them), read with expat so
// that any well-formed spelling of them is understood. A document type
// declaration is refused before anything in it takes effect: the documents
// never carry one, and it is the only place where entities can be declared
// (billion laughs) or an external file named. Throws core::Error with the
// parser's message, the file and the line.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace core {

// The values of the `ip` attributes of the root's `entry` elements, in
// document order; an `ip` that is no plain dotted address (a range, a port,
// an edited line) is passed over.
class ExportedAddressParser {
public:
    // `name` stands for the file in messages.
    explicit ExportedAddressParser(std::u16string name);
    ~ExportedAddressParser();
    ExportedAddressParser(const ExportedAddressParser&) = delete;
    ExportedAddressParser& operator=(const ExportedAddressParser&) = delete;

    void Feed(std::string_view bytes);
    std::vector<std::uint32_t> Finish();

private:
    struct State;
    void Parse(std::string_view bytes, bool last);

    std::unique_ptr<State> m_state;
};

std::vector<std::uint32_t> ParseExportedAddresses(std::string_view bytes, std::u16string_view name);

std::vector<std::uint32_t> ReadExportedAddresses(const std::filesystem::path& path);

} // namespace core
