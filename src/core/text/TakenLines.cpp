#include "core/text/TakenLines.h"

#include "core/rules/AddressRanges.h"

#include <algorithm>

namespace core {

namespace {

// A new block holds twice what the one before holds, from a small first one,
// so that a short list takes little, up to 32 MiB: a block that large comes
// straight from the system and goes back to it when it is freed, as a large
// list's blocks are while a document is made of them.
constexpr std::size_t kFirstBlockBytes = std::size_t{1} << 16;
constexpr std::size_t kLargestBlockBytes = std::size_t{1} << 25;

template <class Block> std::size_t NextBlockSize(const std::vector<Block>& blocks)
{
    using Unit = typename Block::value_type;
    const std::size_t before = blocks.empty() ? 0 : blocks.back().capacity();
    return std::clamp(2 * before, kFirstBlockBytes / sizeof(Unit),
                      kLargestBlockBytes / sizeof(Unit));
}

constexpr char16_t kLineEnd = u'\n';

} // namespace

void TakenLines::Add(std::u16string_view line)
{
    if (m_entries.empty() || m_entries.back().size() == m_entries.back().capacity()) {
        const std::size_t size = NextBlockSize(m_entries);
        m_entries.emplace_back().reserve(size);
    }
    // A plain dotted address is four numbers of up to three digits: digits
    // and full stops that a key packs exactly, leading zeros included.
    if (ParseDottedAddress(line)) {
        m_entries.back().push_back(PackAddress(line));
        return;
    }
    m_entries.back().push_back(kTextLine);
    if (m_text.empty() || m_text.back().size() + line.size() + 1 > m_text.back().capacity()) {
        const std::size_t size = std::max(NextBlockSize(m_text), line.size() + 1);
        m_text.emplace_back().reserve(size);
    }
    m_text.back().append(line);
    m_text.back().push_back(kLineEnd);
}

std::size_t TakenLines::size() const
{
    std::size_t size = 0;
    for (const std::vector<AddressKey>& block : m_entries) {
        size += block.size();
    }
    return size - m_leftOut;
}

std::u16string_view TakenLines::TextCursor::Next()
{
    if (at == blocks[block].size()) {
        if (release != nullptr) {
            std::u16string().swap((*release)[block]);
        }
        ++block;
        at = 0;
    }
    const std::u16string& text = blocks[block];
    const std::size_t end = text.find(kLineEnd, at);
    const std::u16string_view line(text.data() + at, end - at);
    at = end + 1;
    return line;
}

} // namespace core
