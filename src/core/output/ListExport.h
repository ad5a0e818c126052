// "Export…" of the main window: the list as it stands in the memo, saved in
// any of the output formats, the format chosen by the save dialog's file
// type. The documents are those of the window's two buttons; the formats
// with counts take each address's count from the last load, and 1 for an
// address the load did not give (typed in by hand); a line that is no plain
// dotted address (nor, with IPv6 among the families the window's user looks
// for, a plain IPv6 address) is written only by the list and the documents.
// Throws core::Error from building a document or saving the file.
#pragma once

#include "core/AddressListWindow.h"
#include "core/scan/AddressKey.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace core {

enum class ExportFormat { List, Discouraged, Banned, Counts, Csv, Json, Nft, Ipset };

// The save dialog's filter: one file type a format, in the order above.
std::u16string_view ExportFilter();
ExportFormat ExportFormatAt(std::size_t filterIndex);

// The count of an address as the last load gave it; 0 for one it did not.
using CountOf = std::function<std::uint64_t(AddressKey key)>;

void ExportList(AddressListWindow& window, const CountOf& countOf);

} // namespace core
