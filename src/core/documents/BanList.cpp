#include "core/documents/BanList.h"

#include "core/Error.h"
#include "core/documents/BlockWriter.h"
#include "core/documents/XmlText.h"
#include "core/files/AtomicFile.h"
#include "core/scan/Ipv6Keys.h"
#include "core/scan/Ipv6Pattern.h"
#include "core/text/LoneSurrogates.h"
#include "core/text/Utf.h"
#include "parallel/Workers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace core {

using detail::EscapeAttribute;
using detail::EscapeCdata;
using detail::RequireXmlCharacters;

namespace {

const BanListKindInfo kDiscouraged{AddressPattern::Strict, u"discouraged_ips", u"discouraged",
                                   u"discouraged_ips.xml", u"discouraged_ips.xml|*.xml"};
const BanListKindInfo kBanned{AddressPattern::Loose, u"banned_ips", u"banned", u"banned_ips.xml",
                              u"banned_ips.xml|*.xml"};

constexpr std::string_view kEntryHead = "  <entry ip=\"";

// A match in a plain list holds only digits and full stops: nothing to check,
// escape or convert.
void AppendAscii(std::string& out, std::u16string_view address)
{
    const std::size_t at = out.size();
    out.resize(at + address.size());
    std::transform(address.begin(), address.end(), out.begin() + static_cast<std::ptrdiff_t>(at),
                   [](char16_t c) { return static_cast<char>(c); });
}

// A list this long (in code units) is scanned in slices on several threads;
// below it, starting threads costs more than it saves.
constexpr std::size_t kSlicedFrom = std::size_t{1} << 20;
// Several slices per thread, so that a thread the system holds back delays
// little.
constexpr std::size_t kSlicesPerThread = 4;

struct ListSlice {
    std::u16string_view text;
    std::string addresses;
    std::vector<std::size_t> ends;
    bool list = false;
};

// Slices of about equal size, each ending just after a line break (the last at
// the text's end). No match holds a line break, so each slice gives exactly the
// matches the whole text gives there.
std::vector<ListSlice> CutAfterLineBreaks(std::u16string_view text, std::size_t count)
{
    std::vector<ListSlice> slices;
    const std::size_t size = text.size();
    for (std::size_t begin = 0, i = 1; begin < size; ++i) {
        std::size_t end = std::max(begin + 1, i >= count ? size : size / count * i);
        while (end < size && text[end - 1] != u'\r' && text[end - 1] != u'\n') {
            ++end;
        }
        slices.push_back({text.substr(begin, end - begin), {}, {}, false});
        begin = end;
    }
    return slices;
}

// The matches of a plain list, as ForEachAddressInList finds them, appended to
// addresses and ends; false, with nothing appended, for any other text.
bool CollectListAddresses(std::u16string_view text, AddressPattern pattern, std::string& addresses,
                          std::vector<std::size_t>& ends)
{
    const auto scan = [pattern](ListSlice& slice) {
        slice.list = ForEachAddressInList(slice.text, pattern, [&](std::u16string_view address) {
            AppendAscii(slice.addresses, address);
            slice.ends.push_back(slice.addresses.size());
        });
    };
    const unsigned threads = text.size() < kSlicedFrom ? 1 : parallel::UsableCpuCount();
    std::vector<ListSlice> slices = CutAfterLineBreaks(text, threads * kSlicesPerThread);
    parallel::ForEachIndex(slices.size(), threads, [&](std::size_t i) { scan(slices[i]); });
    std::size_t bytes = 0;
    std::size_t count = 0;
    for (const ListSlice& slice : slices) {
        if (!slice.list) {
            return false;
        }
        bytes += slice.addresses.size();
        count += slice.ends.size();
    }
    addresses.reserve(addresses.size() + bytes);
    ends.reserve(ends.size() + count);
    for (const ListSlice& slice : slices) {
        const std::size_t base = addresses.size();
        addresses += slice.addresses;
        for (const std::size_t end : slice.ends) {
            ends.push_back(base + end);
        }
    }
    return true;
}

// An IPv6 address of a text and where it stands.
struct Ipv6Match {
    std::size_t begin;
    std::size_t end;
    Ipv6Address address;
};

// The IPv6 rule over a text: each token (a longest run of run characters)
// holds at most one match, which Ipv6MatchInToken decides, as every scan of
// the rule does. A token without a colon holds none.
std::vector<Ipv6Match> FindIpv6Matches(std::u16string_view text)
{
    std::vector<Ipv6Match> matches;
    const std::size_t size = text.size();
    for (std::size_t i = 0; i < size;) {
        if (!detail::IsIpv6RunCharacter(text[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        bool colon = false;
        while (end < size && detail::IsIpv6RunCharacter(text[end])) {
            colon = colon || text[end] == u':';
            ++end;
        }
        Ipv6Address address;
        if (colon) {
            if (const std::size_t n = detail::Ipv6MatchInToken(text.data() + i, end - i, address)) {
                matches.push_back({i, i + n, address});
            }
        }
        i = end;
    }
    return matches;
}

// The addresses of ForEachBanListAddress for a text with IPv6 addresses, the
// IPv6 families chosen; false, with nothing reported, for a text without any
// (or the families without IPv6), which takes the IPv4 way. The IPv4 pattern
// runs over a copy with every IPv6 match blanked out: a match of either IPv4
// pattern that touches an IPv6 match lies inside it (the characters on each
// side of an IPv6 match are no digits, nor a digit and another character
// before one), and no blank is part of an IPv4 match, so the copy gives
// exactly the IPv4 matches outside IPv6 addresses, at the same offsets.
bool ForEachAddressWithIpv6(std::u16string_view text, AddressPattern pattern,
                            AddressFamilies families, const OnBanListAddress& onAddress)
{
    if (!ScansIpv6(families)) {
        return false;
    }
    std::u16string blanked;
    const std::u16string_view clean = WithoutLoneSurrogates(text, blanked);
    const std::vector<Ipv6Match> ipv6 = FindIpv6Matches(clean);
    if (ipv6.empty()) {
        return false;
    }
    if (blanked.empty()) {
        blanked = clean;
    }
    for (const Ipv6Match& match : ipv6) {
        std::fill(blanked.begin() + static_cast<std::ptrdiff_t>(match.begin),
                  blanked.begin() + static_cast<std::ptrdiff_t>(match.end), u' ');
    }
    std::size_t next = 0;
    const auto ipv6Before = [&](std::size_t at) {
        for (; next < ipv6.size() && ipv6[next].begin < at; ++next) {
            const Ipv6Address& address = ipv6[next].address;
            const std::optional<std::uint32_t> mapped = MappedIpv4(address);
            if (mapped && families == AddressFamilies::Both) {
                onAddress(UnpackAddress(PackAddressValue(*mapped)), nullptr);
            } else {
                onAddress({}, &address);
            }
        }
    };
    // The blanked copy has no unpaired surrogate, so the engine's matches lie in it.
    const char16_t* const base = blanked.data();
    ForEachAddress(blanked, pattern, [&](std::u16string_view match) {
        ipv6Before(static_cast<std::size_t>(match.data() - base));
        onAddress(match, nullptr);
    });
    ipv6Before(blanked.size());
    return true;
}

// The bytes of about this many entries are formatted and written as one
// block: large enough that the sink's own buffer and the calls per piece drop
// out, small enough that every thread's block stays in its cache.
constexpr std::size_t kBlockBytes = std::size_t{1} << 20;

// A gap between two addresses up to this long is copied as one fixed-size
// move, which the compiler turns into a few vector stores; a longer reason
// takes the general copy.
constexpr std::size_t kShortGapRoom = 128;

} // namespace

const BanListKindInfo& KindInfo(BanListKind kind)
{
    return kind == BanListKind::Discouraged ? kDiscouraged : kBanned;
}

BanListDocument::BanListDocument(std::u16string_view reason, BanListKind kind)
{
    const BanListKindInfo& info = KindInfo(kind);
    RequireXmlCharacters(reason, "the reason");
    m_header = ToUtf8(u"<?xml version=\"1.0\" encoding=\"utf-8\"?>\r<" +
                      std::u16string(info.rootElement) + u">\r\n");
    m_entryTail = ToUtf8(u"\" match_type=\"" + std::u16string(info.matchType) +
                         u"\">\r    <reason><![CDATA[" + EscapeCdata(reason) +
                         u"]]></reason>\r  </entry>\r\n");
    m_closing = ToUtf8(u"</" + std::u16string(info.rootElement) + u">\r\n");
    m_gap = m_entryTail + std::string(kEntryHead);
    m_entriesPerBlock =
        std::max<std::size_t>(1, kBlockBytes / (m_gap.size() + kLongestAddressText));
}

void BanListDocument::CountBytes()
{
    std::uint64_t addressBytes = m_addresses.size();
    if (m_fromKeys) {
        for (const AddressKey key : m_keys) {
            addressBytes += AddressLength(key);
        }
    }
    m_encodedSize = m_header.size() + m_closing.size() + addressBytes +
                    std::uint64_t{EntryCount()} * (kEntryHead.size() + m_entryTail.size());
}

void ForEachBanListAddress(std::u16string_view text, BanListKind kind, AddressFamilies families,
                           const OnBanListAddress& onAddress)
{
    const AddressPattern pattern = KindInfo(kind).pattern;
    if (!ForEachAddressWithIpv6(text, pattern, families, onAddress)) {
        ForEachAddress(text, pattern,
                       [&](std::u16string_view match) { onAddress(match, nullptr); });
    }
}

BanListDocument BuildBanListDocument(std::u16string_view text, std::u16string_view reason,
                                     BanListKind kind, AddressFamilies families)
{
    const BanListKindInfo& info = KindInfo(kind);
    BanListDocument document(reason, kind);
    std::string& addresses = document.m_addresses;
    std::vector<std::size_t>& ends = document.m_addressEnds;
    const auto add = [&](std::u16string_view ipv4, const Ipv6Address* ipv6) {
        if (ipv6 != nullptr) {
            char ascii[kLongestAddressText];
            addresses.append(ascii, WriteIpv6Address(*ipv6, ascii));
        } else {
            RequireXmlCharacters(ipv4, "an address");
            addresses += ToUtf8(EscapeAttribute(ipv4));
        }
        ends.push_back(addresses.size());
    };
    // A text without IPv6 addresses takes the IPv4 way: a plain list without
    // the engine.
    if (!ForEachAddressWithIpv6(text, info.pattern, families, add) &&
        !CollectListAddresses(text, info.pattern, addresses, ends)) {
        ForEachAddress(text, info.pattern,
                       [&](std::u16string_view address) { add(address, nullptr); });
    }
    document.CountBytes();
    return document;
}

BanListDocument BuildBanListDocument(std::vector<AddressKey> list, std::u16string_view reason,
                                     BanListKind kind)
{
    // Digits and full stops: nothing to check or escape.
    BanListDocument document(reason, kind);
    document.m_fromKeys = true;
    document.m_keys = std::move(list);
    document.CountBytes();
    return document;
}

std::string BanListDocument::Address(std::size_t entry) const
{
    if (m_fromKeys) {
        std::string address;
        AppendAddress(m_keys[entry], address);
        return address;
    }
    const std::size_t begin = entry == 0 ? 0 : m_addressEnds[entry - 1];
    return m_addresses.substr(begin, m_addressEnds[entry] - begin);
}

std::u16string BanListDocument::operator[](std::size_t index) const
{
    const auto withoutLineEnd = [](std::string_view bytes) {
        return FromUtf8(bytes.substr(0, bytes.size() - 2));
    };
    if (index == 0) {
        return withoutLineEnd(m_header);
    }
    if (index == size() - 1) {
        return withoutLineEnd(m_closing);
    }
    std::string entry(kEntryHead);
    entry += Address(index - 1);
    entry += m_entryTail;
    return withoutLineEnd(entry);
}

// Each address followed by the whole gap, so the fixed text between two
// addresses is one copy; the caller drops the last gap's head.
template <bool kShortGap>
char* BanListDocument::WriteEntries(char* out, std::size_t begin, std::size_t end) const
{
    char shortGap[kShortGapRoom] = {};
    if constexpr (kShortGap) {
        std::copy(m_gap.begin(), m_gap.end(), shortGap);
    }
    const std::size_t gapSize = m_gap.size();
    for (std::size_t i = begin; i < end; ++i) {
        if (m_fromKeys) {
            out = WriteAddress(m_keys[i], out);
        } else {
            const std::size_t from = i == 0 ? 0 : m_addressEnds[i - 1];
            out = std::copy(m_addresses.data() + from, m_addresses.data() + m_addressEnds[i], out);
        }
        if constexpr (kShortGap) {
            std::memcpy(out, shortGap, kShortGapRoom);
        } else {
            std::memcpy(out, m_gap.data(), gapSize);
        }
        out += gapSize;
    }
    return out;
}

std::string_view BanListDocument::FormatBlock(std::size_t block, std::string& buffer) const
{
    const std::size_t entries = EntryCount();
    const std::size_t begin = std::min(block * m_entriesPerBlock, entries);
    const std::size_t end = std::min(begin + m_entriesPerBlock, entries);
    std::size_t addressBytes = (end - begin) * kLongestAddressText;
    if (!m_fromKeys && begin < end) {
        addressBytes = m_addressEnds[end - 1] - (begin == 0 ? 0 : m_addressEnds[begin - 1]);
    }
    // The room behind the last entry: the closing, or what the address and
    // gap writes overwrite past their ends.
    const std::size_t room = m_header.size() + kEntryHead.size() + addressBytes +
                             (end - begin) * m_gap.size() +
                             std::max({m_closing.size(), kAddressRoom, kShortGapRoom});
    if (buffer.size() < room) {
        buffer.resize(room);
    }
    char* const start = buffer.data();
    char* out = start;
    if (block == 0) {
        out = std::copy(m_header.begin(), m_header.end(), out);
    }
    if (begin < end) {
        out = std::copy(kEntryHead.begin(), kEntryHead.end(), out);
        out = m_gap.size() <= kShortGapRoom ? WriteEntries<true>(out, begin, end)
                                            : WriteEntries<false>(out, begin, end);
        out -= kEntryHead.size();
    }
    if (end == entries) {
        out = std::copy(m_closing.begin(), m_closing.end(), out);
    }
    return std::string_view(start, static_cast<std::size_t>(out - start));
}

void BanListDocument::WriteTo(ByteSink& sink) const
{
    const std::size_t entries = EntryCount();
    const std::size_t blocks =
        std::max<std::size_t>(1, (entries + m_entriesPerBlock - 1) / m_entriesPerBlock);
    WriteBlocksInOrder(
        sink, blocks, parallel::UsableCpuCount(),
        [this](std::size_t block, std::string& buffer) { return FormatBlock(block, buffer); });
}

std::string EncodeBanListDocument(const BanListDocument& document)
{
    class StringSink final : public ByteSink {
    public:
        std::string bytes;
        void Write(std::string_view piece) override { bytes += piece; }
    } sink;
    sink.bytes.reserve(document.EncodedSize());
    document.WriteTo(sink);
    return std::move(sink.bytes);
}

} // namespace core
