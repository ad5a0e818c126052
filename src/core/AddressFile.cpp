#include "core/AddressFile.h"

#include "core/AddressScanner.h"

#include <unordered_map>

namespace core {

namespace {

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

// A strict match is digit runs joined by single full stops, so no match
// spans two neighbouring characters of which neither is a digit, and "\b" at
// either edge of a match looks only at characters on the match's side of the
// cut. Cutting there gives two texts whose scans together equal the scan of
// the whole. Keeping surrogate pairs whole spares the scanner lone halves.
std::size_t LastSafeCut(std::u16string_view text) {
    for (std::size_t p = text.size(); p-- > 1;) {
        if (!IsDigit(text[p]) && !IsDigit(text[p - 1]) && !IsHighSurrogate(text[p - 1])) {
            return p;
        }
    }
    return 0;
}

void Append(std::vector<std::u16string>& to, std::vector<std::u16string>&& from) {
    if (to.empty()) {
        to = std::move(from);
        return;
    }
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

} // namespace

void AddressExtractor::Feed(std::string_view bytes) {
    m_decoded.clear();
    m_decoder.Feed(bytes, m_decoded);
    m_form.Append(m_decoded, m_pending);
    ScanReady(false);
}

std::vector<std::u16string> AddressExtractor::Finish() {
    m_decoded.clear();
    m_decoder.Finish(m_decoded);
    m_form.Append(m_decoded, m_pending);
    m_form.Finish(m_pending);
    ScanReady(true);
    return std::move(m_results);
}

void AddressExtractor::ScanReady(bool final) {
    const std::size_t cut = final ? m_pending.size() : LastSafeCut(m_pending);
    if (cut == 0) {
        return; // nothing safe to scan yet; the stretch grows with the next piece
    }
    Append(m_results,
           FindAddresses(std::u16string_view(m_pending).substr(0, cut), AddressPattern::Strict));
    m_pending.erase(0, cut);
}

std::vector<std::u16string> ExtractAddressesFromDescriptor(int fd, std::u16string_view name,
                                                           std::size_t pieceSize) {
    AddressExtractor extractor;
    ReadInPieces(fd, name, pieceSize, [&](std::string_view bytes) {
        extractor.Feed(bytes);
        return !extractor.Done();
    });
    return extractor.Finish();
}

std::vector<std::u16string> ExtractAddressesFromDescriptor(int fd, std::u16string_view name) {
    return ExtractAddressesFromDescriptor(fd, name, kReadPieceSize);
}

std::vector<std::u16string> ExtractAddressesFromFile(std::u16string_view path,
                                                     std::size_t pieceSize) {
    std::u16string absolutePath;
    const FileHandle file = OpenRegularFile(path, absolutePath);
    return ExtractAddressesFromDescriptor(file.get(), absolutePath, pieceSize);
}

std::vector<std::u16string> ExtractAddressesFromFile(std::u16string_view path) {
    return ExtractAddressesFromFile(path, kReadPieceSize);
}

void RemoveRepeatedAddresses(std::vector<std::u16string>& addresses) {
    std::unordered_map<std::u16string_view, std::size_t> counts;
    counts.reserve(addresses.size());
    for (const auto& address : addresses) {
        if (!address.empty()) {
            ++counts[address];
        }
    }
    std::vector<bool> keep(addresses.size());
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        keep[i] = !addresses[i].empty() && counts.find(addresses[i])->second == 1;
    }
    counts.clear(); // its keys view the strings that are moved below
    std::size_t kept = 0;
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        if (keep[i]) {
            if (kept != i) {
                addresses[kept] = std::move(addresses[i]);
            }
            ++kept;
        }
    }
    addresses.resize(kept);
}

void OpenAddressFile(AddressListWindow& window) {
    FileDialog& dialog = window.OpenDialog();
    dialog.SetFilter(kOpenFilter);
    if (!dialog.Execute()) {
        return;
    }
    const std::u16string path = dialog.FileName();
    window.SetCaption(path);
    std::vector<std::u16string> addresses = ExtractAddressesFromFile(path);
    RemoveRepeatedAddresses(addresses);
    window.ReplaceMemoLines(std::move(addresses));
}

} // namespace core
