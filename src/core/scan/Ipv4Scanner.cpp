#include "core/scan/Ipv4Scanner.h"

namespace core {

void Ipv4Scanner::BeginBytes(std::optional<char16_t> before)
{
    // Only whether it is a word character matters, and no non-ASCII
    // character is one: 0x80 stands for them all.
    m_bytes.Reset(!before ? kTextStart : *before < 0x80 ? int{*before} : 0x80);
}

void Ipv4Scanner::ScanBytes(std::string_view piece, bool last, std::vector<AddressKey>& keys)
{
    m_bytes.Feed(piece, last, keys);
}

void Ipv4Scanner::ScanBytes(std::string_view piece, bool last, std::vector<AddressKey>& keys,
                            std::vector<std::uint64_t>& begins)
{
    m_bytes.Feed(piece, last, keys, &begins);
}

Ipv4Scanner::TextScan& Ipv4Scanner::Text()
{
    if (!m_text)
        m_text = std::make_unique<TextScan>();
    return *m_text;
}

void Ipv4Scanner::BeginText(std::optional<char16_t> before)
{
    AddressStream& stream = Text().stream;
    stream.Reset();
    if (before) {
        // Only for \b: a character a chunk may begin after is no digit or
        // full stop, so no match contains it.
        stream.Tail().push_back(*before);
    }
}

std::u16string& Ipv4Scanner::TextBuffer()
{
    return Text().stream.Tail();
}

void Ipv4Scanner::ScanText(bool last, std::vector<AddressKey>& keys)
{
    Text().stream.Scan(
        last, [&keys](const AddressMatch& match) { keys.push_back(PackAddress(match.text)); });
}

void Ipv4Scanner::ScanText(bool last, std::vector<AddressKey>& keys,
                           std::vector<std::uint64_t>& begins)
{
    Text().stream.Scan(last, [&keys, &begins](const AddressMatch& match) {
        keys.push_back(PackAddress(match.text));
        begins.push_back(match.begin);
    });
}

std::unique_ptr<AddressFamilyScanner> MakeIpv4Scanner()
{
    return std::make_unique<Ipv4Scanner>();
}

} // namespace core
