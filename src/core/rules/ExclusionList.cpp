/*
 * Turns the bytes of an exclusion list into IPv4 and IPv6 ranges, one line at a time. Feed cuts
 * what arrives at each LF and keeps an unfinished line in m_line until a later piece completes it;
 * ParseLine strips a line down to its entry and appends one range to m_entries or throws. Finish
 * parses a last line that has no break and moves the entries out, so it comes once, after the last
 * Feed.
 */
#include "core/rules/ExclusionList.h"

#include "core/Error.h"
#include "core/Messages.h"
#include "core/rules/RuleFile.h"
#include "core/text/TextFile.h"
#include "core/text/Utf.h"

#include <string>

namespace core {

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

std::string_view TrimBlanks(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == text.npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string DottedText(std::uint32_t value)
{
    return std::to_string(value >> 24) + '.' + std::to_string((value >> 16) & 0xFF) + '.' +
           std::to_string((value >> 8) & 0xFF) + '.' + std::to_string(value & 0xFF);
}

// "/0" to "/32", one or two digits.
std::optional<unsigned> ParsePrefixLength(std::string_view text)
{
    // Two digits at most keep the value below 100, so it cannot overflow: "08" is 8, while "032"
    // and an empty text are refused.
    if (text.empty() || text.size() > 2) {
        return std::nullopt;
    }
    unsigned length = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        length = length * 10 + static_cast<unsigned>(c - '0');
    }
    if (length > 32) {
        return std::nullopt;
    }
    return length;
}

} // namespace

void ExclusionListParser::Feed(std::string_view bytes)
{
    for (;;) {
        const std::size_t end = bytes.find('\n');
        const std::string_view piece = bytes.substr(0, end);
        // One byte over the bound may still be the CR of a CR LF.
        if (m_line.size() + piece.size() > m_maxLineLength + 1) {
            RefuseLongLine(m_line, piece);
        }
        // What follows the last LF waits for the next piece; when the bytes end in an LF, this
        // appends nothing.
        if (end == bytes.npos) {
            m_line.append(piece);
            return;
        }
        // A line that lies whole in this piece is parsed in place; only one split between pieces
        // is joined in m_line first.
        if (m_line.empty()) {
            ParseLine(piece);
        } else {
            m_line.append(piece);
            ParseLine(m_line);
            m_line.clear();
        }
        bytes.remove_prefix(end + 1);
    }
}

ExclusionEntries ExclusionListParser::Finish()
{
    if (!m_line.empty()) {
        ParseLine(m_line);
        m_line.clear();
    }
    return std::move(m_entries);
}

void ExclusionListParser::RefuseLongLine(std::string_view held, std::string_view rest) const
{
    // The line's first bytes up to the bound, which every cut into pieces
    // has at hand, so that the message does not depend on the cuts.
    std::string start(held.substr(0, m_maxLineLength));
    start.append(rest.substr(0, m_maxLineLength - start.size()));
    // The line is not counted yet when this is called, hence the one added.
    throw Error(FormatMessage(kRuleLineTooLongMessage,
                              {ToUtf8(m_name), std::to_string(m_lineNumber + 1),
                               std::to_string(m_maxLineLength), QuotedText(start)}));
}

void ExclusionListParser::ParseLine(std::string_view line)
{
    // Feed lets one byte too many through for a CR; here the bound is exact. With a bound of 10,
    // eleven bytes pass only if the last is a CR. This stands before the count because
    // RefuseLongLine adds one itself.
    if (line.size() - (line.ends_with('\r') ? 1 : 0) > m_maxLineLength) {
        RefuseLongLine(line);
    }
    ++m_lineNumber;
    if (m_atStart) {
        m_atStart = false;
        if (line.starts_with(kUtf8Mark)) {
            line.remove_prefix(kUtf8Mark.size());
        }
    }
    if (line.ends_with('\r')) {
        line.remove_suffix(1);
    }
    const std::string_view entry = TrimBlanks(line.substr(0, line.find('#')));
    if (entry.empty()) {
        return;
    }
    // Throws on every call, so the code after a check may use the value it checked.
    const auto refuse = [&](const char* pattern, std::string_view hint = {}) {
        throw Error(FormatMessage(
            pattern, {ToUtf8(m_name), std::to_string(m_lineNumber), QuotedText(entry), hint}));
    };
    const std::size_t slash = entry.find('/');
    const std::optional<std::uint32_t> address = ParseDottedAddress(entry.substr(0, slash));
    if (!address) {
        // Every character of an IPv6 prefix is ASCII; any other byte,
        // widened, is no part of one.
        const Ipv6PrefixParse parse = ParseIpv6Prefix(std::u16string(entry.begin(), entry.end()));
        if (parse.status == Ipv6PrefixParse::Status::NotAPrefix) {
            refuse(kExclusionLineMessage);
        }
        if (parse.status == Ipv6PrefixParse::Status::HostBitsSet) {
            refuse(kExclusionHostBitsMessage, ToUtf8(FormatIpv6Address(parse.prefix.network)) +
                                                  '/' + std::to_string(parse.prefix.length));
        }
        m_entries.ipv6.push_back(PrefixRange(parse.prefix));
        return;
    }
    if (slash == entry.npos) {
        m_entries.ipv4.push_back({*address, *address});
        return;
    }
    const std::optional<unsigned> length = ParsePrefixLength(entry.substr(slash + 1));
    if (!length) {
        refuse(kExclusionLineMessage);
    }
    const AddressRange range = CidrRange(*address, *length);
    if (range.first != *address) {
        refuse(kExclusionHostBitsMessage, DottedText(range.first) + '/' + std::to_string(*length));
    }
    m_entries.ipv4.push_back(range);
}

ExclusionEntries ParseExclusionList(std::string_view bytes, std::u16string_view name)
{
    // With parentheses instead of braces this would declare a function.
    ExclusionListParser parser{std::u16string(name)};
    parser.Feed(bytes);
    return parser.Finish();
}

ExclusionEntries ReadExclusionList(const std::filesystem::path& path)
{
    const std::u16string name = FileNameText(path);
    ExclusionListParser parser(name);
    ReadRuleFile(path, name, [&](std::string_view bytes) { parser.Feed(bytes); });
    return parser.Finish();
}

} // namespace core
