// The IPv6 family's scanner: the shape of AddressFamilyScanner.h, with the
// byte scan (Ipv6ByteScan.h) for bytes and PCRE2 (Ipv6TextScan.h) for UTF-16
// text, both with the matches of the rule in Ipv6Pattern.h. Its results are
// 128-bit values with their offsets, which the chunk scanner merges with the
// IPv4 family's matches and makes keys of (Ipv6Keys.h).
// One scanner per thread. Throws as the interface says.
#pragma once

#include "core/scan/Ipv6ByteScan.h"
#include "core/scan/Ipv6TextScan.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core {

class Ipv6Scanner final {
public:
    // The most characters one match holds. Its decision reads the character
    // before it and the two after it.
    std::size_t LongestMatch() const { return kLongestIpv6Text; }

    // A chunk may end after any character but a hex digit, colon or full
    // stop: no match holds it, and the characters a match's decision reads
    // after the match end at the first such one. A letter after f, an
    // underscore, '%', '[' and ']' are fine: the chunk keeps them for the
    // match before, and the next chunk sees them as the character before.
    static constexpr bool MayCutAfter(char32_t c)
    {
        return c >= 0x80 || (detail::HexValue(c) < 0 && c != U':' && c != U'.');
    }

    void BeginBytes(std::optional<char16_t> before);
    // Each match's value, and when given its offsets since BeginBytes.
    void ScanBytes(std::string_view piece, bool last, std::vector<Ipv6Address>& addresses,
                   std::vector<std::uint64_t>* begins = nullptr,
                   std::vector<std::uint64_t>* ends = nullptr);

    void BeginText(std::optional<char16_t> before);
    std::u16string& TextBuffer();
    // The same for text; offsets count the character before the chunk.
    void ScanText(bool last, std::vector<Ipv6Address>& addresses,
                  std::vector<std::uint64_t>* begins = nullptr,
                  std::vector<std::uint64_t>* ends = nullptr);

private:
    struct TextScan {
        Ipv6TextMatcher matcher;
        Ipv6TextStream stream{matcher};
    };
    TextScan& Text();

    Ipv6ByteStream m_bytes;
    std::unique_ptr<TextScan> m_text; // made for the first UTF-16 chunk: it compiles the pattern
};

} // namespace core
