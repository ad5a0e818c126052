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

// Addresses of digits and dots and reasons without "]]>" are written exactly as
// they stand. Anything else is made well-formed: markup characters and tab in
// an address become character references, a "]]>" in the reason splits the
// CDATA section. A character XML cannot carry at all (a C0 control other than
// tab, CR and LF, U+FFFE, U+FFFF, an unpaired surrogate) throws core::Error.
BanListDocument BuildBanListDocument(std::u16string_view text, std::u16string_view reason,
                                     BanListKind kind);

// The items, each followed by CR LF, as UTF-8 without a mark.
std::string EncodeBanListDocument(const BanListDocument& document);

// Replaces the file through WriteFileReplacing; its core::Error passes on.
void SaveBanListDocument(const BanListDocument& document, std::u16string_view path);

// Build, save dialog, write, then the open dialog's file name becomes the saved
// path plus ".xml". A cancelled dialog ends it without any change.
void ExportBanList(AddressListWindow& window, BanListKind kind);

} // namespace core
