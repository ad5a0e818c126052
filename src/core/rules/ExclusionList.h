// Exclusion lists: text files of IPv4 and IPv6 addresses and CIDR ranges
// (prefixes) whose addresses the list leaves out. UTF-8 or ASCII, a byte-order mark allowed;
// one entry a line (LF or CR LF), blanks around it ignored, "#" starts a
// comment to the end of the line, blank lines ignored; a line holds at most
// kMaxRuleLineLength bytes. Throws core::Error naming the file, the line and
// its text for the first line that is no entry.
#pragma once

#include "core/rules/AddressRanges.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace core {

// The longest line a rule file may have, its line break not counted. An entry
// is at most 49 bytes (an IPv6 text of 45 and "/128"), so this leaves room for any
// comment a person or a generator writes, while a file that is no list (a
// log, a binary, one line of gigabytes) is refused after 64 KiB instead of
// being held whole until its first line break.
inline constexpr std::size_t kMaxRuleLineLength = std::size_t{64} << 10;

// Parses an exclusion list that arrives in pieces of any size, holding no
// more than one line of at most `maxLineLength` bytes (tests and the fuzzer
// set a shorter one).
// The entries of a list by family, each in file order. An IPv6 line is its
// prefix's range, a bare address its /128.
struct ExclusionEntries {
    std::vector<AddressRange> ipv4;
    std::vector<Ipv6Range> ipv6;

    friend bool operator==(const ExclusionEntries&, const ExclusionEntries&) = default;
};

class ExclusionListParser {
public:
    // `name` stands for the file in messages.
    explicit ExclusionListParser(std::u16string name,
                                 std::size_t maxLineLength = kMaxRuleLineLength)
        : m_name(std::move(name)), m_maxLineLength(maxLineLength)
    {
    }

    void Feed(std::string_view bytes);
    // After the last piece: every entry.
    ExclusionEntries Finish();

private:
    void ParseLine(std::string_view line);
    // Throws the message for the next line, longer than the bound, which
    // begins with `held`, then `rest`.
    [[noreturn]] void RefuseLongLine(std::string_view held, std::string_view rest = {}) const;

    std::u16string m_name;
    std::size_t m_maxLineLength;
    std::string m_line; // the line the last piece cut off
    std::uint64_t m_lineNumber = 0;
    bool m_atStart = true;
    ExclusionEntries m_entries;
};

ExclusionEntries ParseExclusionList(std::string_view bytes, std::u16string_view name);

ExclusionEntries ReadExclusionList(const std::filesystem::path& path);

} // namespace core
