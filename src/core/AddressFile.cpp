#include "core/AddressFile.h"

#include <unordered_map>

namespace core {

AddressExtractor::AddressExtractor() : m_matcher(AddressPattern::Strict), m_stream(m_matcher) {}

// The decoded text is scanned as it stands, not in its text form: the strict
// pattern is digits, full stops and \b, and a CR, an LF, a CR LF and the end
// of the text are all non-word characters to it. Writing every break as CR LF
// and adding one at the end therefore changes no match, and skipping that
// rewrite saves a pass over the text.
void AddressExtractor::Feed(std::string_view bytes) {
    m_decoded.clear();
    m_decoder.Feed(bytes, m_decoded);
    Scan(false);
}

std::vector<std::u16string> AddressExtractor::Finish() {
    m_decoded.clear();
    m_decoder.Finish(m_decoded);
    Scan(true);
    return std::move(m_results);
}

void AddressExtractor::Scan(bool last) {
    m_stream.Feed(m_decoded, last,
                  [this](const AddressMatch& match) { m_results.emplace_back(match.text); });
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
