#include "core/AddressFile.h"

#include <functional>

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
    // Counted in an open-addressing table over positions in the list: a
    // lookup touches one slot and compares text only when the hashes agree,
    // which keeps a million addresses several times faster than a node-based
    // map, whose every step is a cache miss.
    struct Slot {
        std::size_t hash = 0;
        std::size_t first = 0; // position of the address's first copy
        std::size_t count = 0; // 0: the slot is free
    };
    const std::size_t n = addresses.size();
    std::size_t capacity = 16;
    while (capacity < 2 * n) {
        capacity *= 2;
    }
    const std::size_t mask = capacity - 1;
    std::vector<Slot> slots(capacity);
    std::vector<std::size_t> slotOf(n);
    const std::hash<std::u16string_view> hasher;
    std::vector<std::size_t> hashes(n);
    for (std::size_t i = 0; i < n; ++i) {
        hashes[i] = hasher(addresses[i]);
    }
    // The slots of a large list lie far apart in memory; asking for a slot a
    // few addresses ahead hides most of the wait.
    constexpr std::size_t kAhead = 8;
    for (std::size_t i = 0; i < n; ++i) {
        if (i + kAhead < n) {
            __builtin_prefetch(&slots[hashes[i + kAhead] & mask]);
        }
        const std::u16string& address = addresses[i];
        if (address.empty()) {
            continue;
        }
        const std::size_t hash = hashes[i];
        std::size_t p = hash & mask;
        while (slots[p].count != 0 &&
               (slots[p].hash != hash || addresses[slots[p].first] != address)) {
            p = (p + 1) & mask;
        }
        if (slots[p].count == 0) {
            slots[p].hash = hash;
            slots[p].first = i;
        }
        ++slots[p].count;
        slotOf[i] = p;
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (!addresses[i].empty() && slots[slotOf[i]].count == 1) {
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
