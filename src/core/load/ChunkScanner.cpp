#include "core/load/ChunkScanner.h"

#include "core/Error.h"
#include "core/Messages.h"
#include "core/scan/Ipv6Keys.h"
#include "core/scan/Ipv6Pattern.h"
#include "core/text/TextEnd.h"

#include <limits>

namespace core::detail {

namespace {

// How far behind what has been fed a match may still be reported: each
// family's stream keeps fewer undecided characters than this.
constexpr std::uint64_t kUndecided = 2 * kLongestIpv6Token + 32;

constexpr std::uint64_t kEverything = std::numeric_limits<std::uint64_t>::max();

} // namespace

ChunkScanner::ChunkScanner(AddressFamilies families)
    : m_families(families), m_cut(families),
      m_ipv6(ScansIpv6(families) ? std::make_unique<Ipv6Scanner>() : nullptr)
{
}

void ChunkScanner::Begin(const TextPolicy& policy, std::optional<char16_t> context, bool scan,
                         bool keepKeys)
{
    if (!keepKeys) {
        m_keys.clear();
    }
    m_scan = scan;
    m_bytes = policy.ScansBytes();
    m_v4Keys.clear();
    m_v4Begins.clear();
    m_v6.clear();
    m_v6Begins.clear();
    m_v6Ends.clear();
    m_fed = 0;
    m_lastV6End = 0;
    if (m_bytes) {
        m_checkUtf8 = policy.ChecksUtf8();
        m_utf8 = Utf8StreamCheck();
        m_ended = false;
        if (ScansIpv4(m_families)) {
            m_family.BeginBytes(context);
        }
        if (m_ipv6) {
            m_ipv6->BeginBytes(context);
        }
        return;
    }
    m_decoder = TextStreamDecoder(policy.Encoding());
    if (scan) {
        if (ScansIpv4(m_families)) {
            m_family.BeginText(context);
        }
        if (m_ipv6) {
            m_ipv6->BeginText(context);
        }
        m_fed = context ? 1 : 0; // both streams count the character before
    }
}

void ChunkScanner::Feed(const char* bytes, std::size_t size, bool last)
{
    if (m_bytes) {
        FeedBytes(std::string_view(bytes, size), last);
        return;
    }
    FeedText(bytes, size, last);
}

void ChunkScanner::FeedText(const char* bytes, std::size_t size, bool last)
{
    if (!m_scan) {
        m_discarded.clear();
        m_decoder.Feed(std::string_view(bytes, size), m_discarded);
        if (last) {
            m_decoder.Finish(m_discarded);
        }
        return;
    }
    const bool ipv4 = ScansIpv4(m_families);
    std::u16string& text = ipv4 ? m_family.TextBuffer() : m_ipv6->TextBuffer();
    const std::size_t held = text.size();
    m_decoder.Feed(std::string_view(bytes, size), text);
    if (last) {
        m_decoder.Finish(text);
    }
    if (!m_ipv6) {
        m_family.ScanText(last, m_keys);
        return;
    }
    if (!ipv4) {
        const std::size_t first = m_v6.size();
        m_ipv6->ScanText(last, m_v6);
        for (std::size_t i = first; i < m_v6.size(); ++i) {
            m_keys.push_back(KeyOf(m_v6[i]));
        }
        m_v6.clear();
        return;
    }
    const std::u16string_view added = std::u16string_view(text).substr(held);
    m_ipv6->TextBuffer().append(added);
    m_fed += added.size();
    m_family.ScanText(last, m_v4Keys, m_v4Begins);
    m_ipv6->ScanText(last, m_v6, &m_v6Begins, &m_v6Ends);
    Merge(last ? kEverything : m_fed > kUndecided ? m_fed - kUndecided : 0);
}

void ChunkScanner::FeedBytes(std::string_view piece, bool last)
{
    // As the decoder: every byte is checked, those behind a NUL too.
    if (m_checkUtf8 && (!m_utf8.Feed(piece) || (last && !m_utf8.Finish()))) {
        throw Error(Translated(kNoMappingMessage));
    }
    if (!m_scan || m_ended) {
        return;
    }
    const std::size_t nul = FindTextEnd(piece);
    m_ended = nul != std::string_view::npos;
    const std::string_view text = piece.substr(0, nul);
    const bool ends = last || m_ended;
    if (!m_ipv6) {
        m_family.ScanBytes(text, ends, m_keys);
        return;
    }
    if (!ScansIpv4(m_families)) {
        m_ipv6->ScanBytes(text, ends, m_v6);
        for (const Ipv6Address& address : m_v6) {
            m_keys.push_back(KeyOf(address));
        }
        m_v6.clear();
        return;
    }
    m_fed += text.size();
    m_family.ScanBytes(text, ends, m_v4Keys, m_v4Begins);
    m_ipv6->ScanBytes(text, ends, m_v6, &m_v6Begins, &m_v6Ends);
    Merge(ends ? kEverything : m_fed > kUndecided ? m_fed - kUndecided : 0);
}

void ChunkScanner::Merge(std::uint64_t frontier)
{
    std::size_t v4 = 0;
    std::size_t v6 = 0;
    for (;;) {
        const bool hasV4 = v4 < m_v4Keys.size() && m_v4Begins[v4] < frontier;
        const bool hasV6 = v6 < m_v6.size() && m_v6Begins[v6] < frontier;
        if (hasV6 && (!hasV4 || m_v6Begins[v6] <= m_v4Begins[v4])) {
            m_keys.push_back(KeyOf(m_v6[v6]));
            m_lastV6End = m_v6Ends[v6];
            ++v6;
        } else if (hasV4) {
            // IPv6 matches never overlap, so only the last one can hold it.
            if (m_v4Begins[v4] >= m_lastV6End) {
                m_keys.push_back(m_v4Keys[v4]);
            }
            ++v4;
        } else {
            break;
        }
    }
    m_v4Keys.erase(m_v4Keys.begin(), m_v4Keys.begin() + static_cast<std::ptrdiff_t>(v4));
    m_v4Begins.erase(m_v4Begins.begin(), m_v4Begins.begin() + static_cast<std::ptrdiff_t>(v4));
    m_v6.erase(m_v6.begin(), m_v6.begin() + static_cast<std::ptrdiff_t>(v6));
    m_v6Begins.erase(m_v6Begins.begin(), m_v6Begins.begin() + static_cast<std::ptrdiff_t>(v6));
    m_v6Ends.erase(m_v6Ends.begin(), m_v6Ends.begin() + static_cast<std::ptrdiff_t>(v6));
}

AddressKey ChunkScanner::KeyOf(const Ipv6Address& address) const
{
    return KeyOfFoundIpv6(address, m_families);
}

} // namespace core::detail
