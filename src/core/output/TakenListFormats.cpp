#include "core/output/TakenListFormats.h"

#include "core/load/AddressLoader.h"
#include "core/scan/AddressSearch.h"
#include "core/scan/Ipv6Keys.h"
#include "core/text/Utf.h"

#include <string>
#include <utility>
#include <vector>

namespace core {

std::uint64_t TakenLineListFormat::Size() const
{
    std::uint64_t size = 0;
    m_lines.ForEachLine([&size](AddressKey key, std::u16string_view text) {
        size += (key != TakenLines::kTextLine ? AddressLength(key) : ToUtf8(text).size()) + 1;
    });
    return size;
}

void TakenLineListFormat::Write(ByteSink& sink) const
{
    // Written in blocks of about this many bytes.
    constexpr std::size_t kBlock = std::size_t{1} << 20;
    std::string block;
    block.reserve(kBlock + kAddressRoom + 1);
    m_lines.ForEachLine([&](AddressKey key, std::u16string_view text) {
        if (key != TakenLines::kTextLine) {
            const std::size_t at = block.size();
            block.resize(at + kAddressRoom + 1);
            char* end = WriteAddress(key, block.data() + at);
            *end++ = '\n';
            block.resize(static_cast<std::size_t>(end - block.data()));
        } else {
            block += ToUtf8(text);
            block += '\n';
        }
        if (block.size() >= kBlock) {
            sink.Write(block);
            block.clear();
        }
    });
    if (!block.empty()) {
        sink.Write(block);
    }
}

namespace {

// The matches of the lines' text, in order. No match holds a line break, so
// each line's are its own: a plain address is one match as a whole, with
// either pattern; the other lines are scanned, a run of them at a time. The
// matches are kept as keys while all of them are digits and full stops that
// a key holds, or IPv6 addresses; from the first that is not, as the text of
// one match a line, which gives each of them again, whole (an IPv6 address
// in the form of RFC 5952, an IPv4-mapped one with Both already as its IPv4
// address).
class TakenMatches {
public:
    TakenMatches(BanListKind kind, AddressFamilies families, std::size_t lines)
        : m_kind(kind), m_families(families)
    {
        m_keys.reserve(lines);
    }

    void AddKey(AddressKey key)
    {
        ScanRun();
        if (m_asKeys) {
            m_keys.push_back(key);
        } else {
            std::string ascii;
            AppendAddress(key, ascii);
            AddText(std::u16string(ascii.begin(), ascii.end()));
        }
    }

    void AddTextLine(std::u16string_view line)
    {
        m_run.append(line);
        m_run.push_back(u'\n');
        if (m_run.size() >= kRunSize) {
            ScanRun();
        }
    }

    std::unique_ptr<OutputFormat> Format(BanListKind kind, std::u16string_view reason)
    {
        ScanRun();
        if (m_asKeys) {
            return std::make_unique<BanListDocumentFormat>(kind, reason, std::move(m_keys));
        }
        return std::make_unique<BanListDocumentFormat>(kind, reason, std::u16string_view(m_text),
                                                       m_families);
    }

private:
    // Text lines are scanned together up to this many units.
    static constexpr std::size_t kRunSize = std::size_t{1} << 20;

    static bool FitsKey(std::u16string_view match)
    {
        if (match.empty() || match.size() > kMaxAddressLength) {
            return false;
        }
        for (const char16_t c : match) {
            if (c != u'.' && (c < u'0' || c > u'9')) {
                return false;
            }
        }
        return true;
    }

    void ScanRun()
    {
        if (m_run.empty()) {
            return;
        }
        const auto addIpv4 = [this](std::u16string_view match) {
            if (m_asKeys && FitsKey(match)) {
                m_keys.push_back(PackAddress(match));
            } else {
                AddText(match);
            }
        };
        if (ScansIpv6(m_families)) {
            ForEachBanListAddress(m_run, m_kind, m_families,
                                  [&](std::u16string_view ipv4, const Ipv6Address* ipv6) {
                                      if (ipv6 == nullptr) {
                                          addIpv4(ipv4);
                                      } else if (m_asKeys) {
                                          m_keys.push_back(Ipv6Key(*ipv6));
                                      } else {
                                          AddText(FormatIpv6Address(*ipv6));
                                      }
                                  });
        } else {
            ForEachAddress(m_run, KindInfo(m_kind).pattern, addIpv4);
        }
        m_run.clear();
    }

    void AddText(std::u16string_view match)
    {
        if (m_asKeys) {
            m_text = AddressListText(m_keys);
            std::vector<AddressKey>().swap(m_keys);
            m_asKeys = false;
        }
        m_text.append(match);
        m_text.append(u"\r\n");
    }

    BanListKind m_kind;
    AddressFamilies m_families;
    bool m_asKeys = true;
    std::vector<AddressKey> m_keys;
    std::u16string m_text;
    std::u16string m_run; // text lines not yet scanned, each followed by LF
};

} // namespace

std::unique_ptr<OutputFormat> TakenListDocumentFormat(BanListKind kind, std::u16string_view reason,
                                                      TakenLines lines, AddressFamilies families)
{
    TakenMatches matches(kind, families, lines.size());
    lines.TakeEachLine([&matches](AddressKey key, std::u16string_view text) {
        if (key != TakenLines::kTextLine) {
            matches.AddKey(key);
        } else {
            matches.AddTextLine(text);
        }
    });
    return matches.Format(kind, reason);
}

} // namespace core
