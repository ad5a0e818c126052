#include "core/scan/Ipv6Scanner.h"

namespace core {

void Ipv6Scanner::BeginBytes(std::optional<char16_t> before)
{
    // Only whether it is a run character matters, and no non-ASCII character
    // is one: 0x80 stands for them all.
    m_bytes.Reset(!before ? kTextStart : *before < 0x80 ? int{*before} : 0x80);
}

void Ipv6Scanner::ScanBytes(std::string_view piece, bool last, std::vector<Ipv6Address>& addresses,
                            std::vector<std::uint64_t>* begins, std::vector<std::uint64_t>* ends)
{
    m_bytes.Feed(piece, last, addresses, begins, ends);
}

Ipv6Scanner::TextScan& Ipv6Scanner::Text()
{
    if (!m_text)
        m_text = std::make_unique<TextScan>();
    return *m_text;
}

void Ipv6Scanner::BeginText(std::optional<char16_t> before)
{
    Ipv6TextStream& stream = Text().stream;
    stream.Reset();
    if (before) {
        // Only for the look back: a character a chunk may begin after is in
        // no match, and a token it begins holds none either (a letter after
        // f or an underscore).
        stream.Tail().push_back(*before);
    }
}

std::u16string& Ipv6Scanner::TextBuffer()
{
    return Text().stream.Tail();
}

void Ipv6Scanner::ScanText(bool last, std::vector<Ipv6Address>& addresses,
                           std::vector<std::uint64_t>* begins, std::vector<std::uint64_t>* ends)
{
    Text().stream.Scan(last, addresses, begins, ends);
}

} // namespace core
