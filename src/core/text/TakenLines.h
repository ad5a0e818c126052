// The lines of a list taken as it stands (the CLI's --as-list), held in about
// what the list itself takes: a line that is a plain dotted address as its
// packed key, every other line's UTF-16 units in large shared blocks. Every
// line stays, in order, duplicates included, so the memory grows with the
// lines: 8 bytes a line, and for a line that is no plain address 2 bytes a
// character and 2 for its end. No line is held as a string of its own and
// nothing is copied as the list grows. Nothing here throws except
// std::bad_alloc.
#pragma once

#include "core/scan/AddressKey.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace core {

class TakenLines {
public:
    // What a line's entry holds when it is no plain address: its text is the
    // next of the text lines. No address packs to 0.
    static constexpr AddressKey kTextLine = 0;

    void Add(std::u16string_view line);

    std::size_t size() const;

    // The entries, one a line (a key, or kTextLine), in blocks; a block may
    // lose entries of keys (the rules do so), never those of text lines.
    std::vector<std::vector<AddressKey>>& EntryBlocks() { return m_entries; }

    // Every line in order: onLine(key, text), with the key of a plain
    // address (text empty), or kTextLine and the line's text, valid only
    // during the call.
    template <class OnLine> void ForEachLine(OnLine&& onLine) const
    {
        TextCursor text{m_text};
        for (const std::vector<AddressKey>& block : m_entries) {
            for (const AddressKey entry : block) {
                onLine(entry, entry == kTextLine ? text.Next() : std::u16string_view());
            }
        }
    }

    // The same, giving each block's memory back as soon as its lines have
    // been handed on: the lines are gone afterwards.
    template <class OnLine> void TakeEachLine(OnLine&& onLine)
    {
        TextCursor text{m_text, &m_text};
        for (std::vector<AddressKey>& block : m_entries) {
            for (const AddressKey entry : block) {
                onLine(entry, entry == kTextLine ? text.Next() : std::u16string_view());
            }
            std::vector<AddressKey>().swap(block);
        }
        m_entries.clear();
        m_text.clear();
    }

private:
    // The text lines one after another, each followed by a line feed, which
    // no line holds.
    struct TextCursor {
        const std::vector<std::u16string>& blocks;
        std::vector<std::u16string>* release = nullptr; // the blocks to free as they are read
        std::size_t block = 0;
        std::size_t at = 0;
        std::u16string_view Next();
    };

    std::vector<std::vector<AddressKey>> m_entries;
    std::vector<std::u16string> m_text;
};

} // namespace core
