// The values of the options that take more than a file name or a text: the
// output formats, counts, and the names of nft's and ipset's sets, each read
// from the argument as given; none, or false, for one that is not valid.
#pragma once

#include "cli/CommandLine.h"
#include "core/output/OutputFormat.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace cli {

// --format's names: list, discouraged, banned, counts, csv, json, nft, ipset.
std::optional<Format> FormatNamed(std::string_view name);

// A whole number of at least 1, digits only (--min-count, --top).
std::optional<std::uint64_t> CountNamed(std::string_view text);

// --nft-set's FAMILY:TABLE:SET.
std::optional<core::NftSet> NftSetNamed(std::string_view text);

// --ipset-set's NAME.
bool IpsetNameValid(std::string_view name);

} // namespace cli
