// Exclusion lists: text files of IPv4 addresses and CIDR ranges whose
// addresses the list leaves out. UTF-8 or ASCII, a byte-order mark allowed;
// one entry a line (LF or CR LF), blanks around it ignored, "#" starts a
// comment to the end of the line, blank lines ignored. Throws core::Error
// naming the file, the line and its text for the first line that is no entry.
#pragma once

#include "core/rules/AddressRanges.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace core {

// Parses an exclusion list that arrives in pieces of any size.
class ExclusionListParser {
public:
    // `name` stands for the file in messages.
    explicit ExclusionListParser(std::u16string name) : m_name(std::move(name)) {}

    void Feed(std::string_view bytes);
    // After the last piece: every entry, in file order.
    std::vector<AddressRange> Finish();

private:
    void ParseLine(std::string_view line);

    std::u16string m_name;
    std::string m_line; // the line the last piece cut off
    std::uint64_t m_lineNumber = 0;
    bool m_atStart = true;
    std::vector<AddressRange> m_ranges;
};

std::vector<AddressRange> ParseExclusionList(std::string_view bytes, std::u16string_view name);

std::vector<AddressRange> ReadExclusionList(const std::filesystem::path& path);

} // namespace core
