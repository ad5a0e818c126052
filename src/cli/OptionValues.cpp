#include "cli/OptionValues.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <system_error>
#include <utility>

namespace cli {

namespace {

// An nft name as this program writes it into a script: a letter or an
// underscore, then letters, digits and underscores; nothing that nft could
// read as a keyword's punctuation, a variable or a comment.
bool NftNameValid(std::string_view name)
{
    if (name.empty() || name.size() > 64 || (name.front() >= '0' && name.front() <= '9')) {
        return false;
    }
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_';
    });
}

} // namespace

std::optional<Format> FormatNamed(std::string_view name)
{
    constexpr std::pair<std::string_view, Format> kFormats[] = {
        {"list", Format::List},     {"discouraged", Format::Discouraged},
        {"banned", Format::Banned}, {"counts", Format::Counts},
        {"csv", Format::Csv},       {"json", Format::Json},
        {"nft", Format::Nft},       {"ipset", Format::Ipset},
    };
    for (const auto& [text, format] : kFormats) {
        if (text == name) {
            return format;
        }
    }
    return std::nullopt;
}

// A whole number of at least 1, digits only.
std::optional<std::uint64_t> CountNamed(std::string_view text)
{
    std::uint64_t n = 0;
    const auto [end, failed] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (text.empty() || text.front() < '0' || text.front() > '9' || failed != std::errc() ||
        end != text.data() + text.size() || n == 0) {
        return std::nullopt;
    }
    return n;
}

std::optional<core::NftSet> NftSetNamed(std::string_view text)
{
    const std::size_t first = text.find(':');
    const std::size_t second = first == text.npos ? text.npos : text.find(':', first + 1);
    if (second == text.npos) {
        return std::nullopt;
    }
    core::NftSet set{std::string(text.substr(0, first)),
                     std::string(text.substr(first + 1, second - first - 1)),
                     std::string(text.substr(second + 1))};
    const bool family = set.family == "ip" || set.family == "inet" || set.family == "bridge" ||
                        set.family == "netdev";
    if (!family || !NftNameValid(set.table) || !NftNameValid(set.set)) {
        return std::nullopt;
    }
    return set;
}

// ipset's names are at most 31 bytes; a blank would split the restore line.
bool IpsetNameValid(std::string_view name)
{
    if (name.empty() || name.size() > 31 || name.front() == '-') {
        return false;
    }
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '.' || c == '-';
    });
}

} // namespace cli
