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
    // What a line's entry holds when it is no plain dotted address: its text
    // is the next of the text lines. No address packs to 0.
    static constexpr AddressKey kTextLine = 0;
    // A text line that a rule left out: its text stays in the blocks, passed
    // over. No address packs to 1 either.
    static constexpr AddressKey kLeftOutLine = 1;

    static constexpr bool IsKey(AddressKey entry) { return entry > kLeftOutLine; }

    void Add(std::u16string_view line);

    std::size_t size() const;

    // The entries, one a line (a key, kTextLine or kLeftOutLine), in blocks;
    // a block may lose entries of keys (the rules do so), never those of text
    // lines.
    std::vector<std::vector<AddressKey>>& EntryBlocks() { return m_entries; }

    // Every text line in order: a line for which leavesOut(text) is true is
    // left out from then on.
    template <class LeavesOut> void LeaveOutTextLines(LeavesOut&& leavesOut)
    {
        if (m_text.empty()) {
            return; // no text line, and a list of addresses need not be walked
        }
        TextCursor text{m_text};
        for (std::vector<AddressKey>& block : m_entries) {
            for (AddressKey& entry : block) {
                if (entry == kLeftOutLine) {
                    text.Next();
                } else if (entry == kTextLine && leavesOut(text.Next())) {
                    entry = kLeftOutLine;
                    ++m_leftOut;
                }
            }
        }
    }

    // Every line in order: onLine(key, text), with the key of a plain
    // address (text empty), or kTextLine and the line's text, valid only
    // during the call.
    template <class OnLine> void ForEachLine(OnLine&& onLine) const
    {
        TextCursor text{m_text};
        for (const std::vector<AddressKey>& block : m_entries) {
            for (const AddressKey entry : block) {
                OnEntry(entry, text, onLine);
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
                OnEntry(entry, text, onLine);
            }
            std::vector<AddressKey>().swap(block);
        }
        m_entries.clear();
        m_text.clear();
        m_leftOut = 0;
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

    template <class OnLine> static void OnEntry(AddressKey entry, TextCursor& text, OnLine& onLine)
    {
        if (entry == kLeftOutLine) {
            text.Next();
        } else {
            onLine(entry, entry == kTextLine ? text.Next() : std::u16string_view());
        }
    }

    std::vector<std::vector<AddressKey>> m_entries;
    std::vector<std::u16string> m_text;
    std::size_t m_leftOut = 0; // entries of kLeftOutLine
};

} // namespace core
