#include "core/output/TakenListFormats.h"

#include "core/load/AddressLoader.h"
#include "core/scan/AddressSearch.h"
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
// a key holds; from the first that is not, as the text of one match a line,
// which gives each of them again, whole.
class TakenMatches {
public:
    TakenMatches(AddressPattern pattern, std::size_t lines) : m_pattern(pattern)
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
        return std::make_unique<BanListDocumentFormat>(kind, reason, std::u16string_view(m_text));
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
        ForEachAddress(m_run, m_pattern, [this](std::u16string_view match) {
            if (m_asKeys && FitsKey(match)) {
                m_keys.push_back(PackAddress(match));
            } else {
                AddText(match);
            }
        });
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

    AddressPattern m_pattern;
    bool m_asKeys = true;
    std::vector<AddressKey> m_keys;
    std::u16string m_text;
    std::u16string m_run; // text lines not yet scanned, each followed by LF
};

} // namespace

std::unique_ptr<OutputFormat> TakenListDocumentFormat(BanListKind kind, std::u16string_view reason,
                                                      TakenLines lines)
{
    TakenMatches matches(KindInfo(kind).pattern, lines.size());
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
