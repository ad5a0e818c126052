// The IPv4 family's scanner (AddressFamilyScanner.h): the byte scan
// (ByteScanner.h) for bytes, the matcher (AddressMatcher.h) for UTF-16 text,
// both with the strict pattern's matches. Throws as the interface says.
#pragma once

#include "core/scan/AddressFamilyScanner.h"
#include "core/scan/AddressMatcher.h"
#include "core/scan/ByteScanner.h"

#include <memory>

namespace core {

class Ipv4Scanner final : public AddressFamilyScanner {
public:
    std::size_t LongestMatch() const override { return kMaxAddressLength; }

    // Defined here, so that a caller that holds an Ipv4Scanner itself calls it
    // without the indirection, once per character where it looks for a cut.
    bool MayCutAfter(char32_t c) const override { return CutsAfter(c); }
    static constexpr bool CutsAfter(char32_t c) { return c != U'.' && (c < U'0' || c > U'9'); }

    void BeginBytes(std::optional<char16_t> before) override;
    void ScanBytes(std::string_view piece, bool last, std::vector<AddressKey>& keys) override;
    // The same with each match's offset since BeginBytes.
    void ScanBytes(std::string_view piece, bool last, std::vector<AddressKey>& keys,
                   std::vector<std::uint64_t>& begins);

    void BeginText(std::optional<char16_t> before) override;
    std::u16string& TextBuffer() override;
    void ScanText(bool last, std::vector<AddressKey>& keys) override;
    // The same with each match's offset since BeginText, the character
    // before the chunk counted.
    void ScanText(bool last, std::vector<AddressKey>& keys, std::vector<std::uint64_t>& begins);

private:
    struct TextScan {
        AddressMatcher matcher;
        AddressStream stream{matcher};
    };
    TextScan& Text();

    StrictByteStream m_bytes;
    std::unique_ptr<TextScan> m_text; // made for the first UTF-16 chunk: it compiles the pattern
};

} // namespace core
