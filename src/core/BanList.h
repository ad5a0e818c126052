// The two XML import documents (discouraged and banned addresses): building
// from the list's text, encoding, saving and the export behind the buttons.
// Throws core::Error for values XML cannot carry and for files that cannot be
// created or written.
#pragma once

#include "core/AddressListWindow.h"
#include "core/AddressScanner.h"

#include <string>
#include <string_view>
#include <vector>

namespace core {

enum class BanListKind { Discouraged, Banned };

// Header item, one entry item per address found, closing item.
using BanListDocument = std::vector<std::u16string>;

struct BanListKindInfo {
    AddressPattern pattern;
    std::u16string_view rootElement;
    std::u16string_view matchType;
    std::u16string_view defaultFileName;
    std::u16string_view filter;
};

const BanListKindInfo& KindInfo(BanListKind kind);

BanListDocument BuildBanListDocument(std::u16string_view text, std::u16string_view reason,
                                     BanListKind kind);

// The items, each followed by CR LF, as UTF-8 without a mark.
std::string EncodeBanListDocument(const BanListDocument& document);

void SaveBanListDocument(const BanListDocument& document, std::u16string_view path);

void ExportBanList(AddressListWindow& window, BanListKind kind);

} // namespace core
