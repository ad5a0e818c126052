#include "skin/LineStore.h"

#include "parallel/Workers.h"
#include <algorithm>
#include <cassert>

namespace skin {

namespace {

// Small enough that rebuilding a block per keystroke costs microseconds, large enough that a
// million lines make only a thousand blocks.
constexpr qsizetype kBlockLines = 1024;
constexpr qsizetype kBlockChars = 32 * 1024;
// A block rebuilt below this many lines takes its neighbour in, so deleting line by line does
// not leave a trail of tiny blocks.
constexpr qsizetype kMergeBelow = kBlockLines / 4;

// Calls f(segment) for each line of `text`, split at every kind of line break.
template <class F> void ForEachLine(QStringView text, F f)
{
    // f runs once more than there are breaks, so an empty text gives one empty line and a final
    // break gives an empty last line: "a\r\nb\n" gives "a", "b" and "". The store relies on this
    // to hold at least one line and one block.
    const QChar* const begin = text.data();
    const QChar* const end = begin + text.size();
    const QChar* start = begin;
    for (const QChar* p = begin; p != end; ++p) {
        if (!LineStore::IsBreak(*p)) {
            continue;
        }
        f(QStringView(start, p));
        // CR LF is one break; without this skip the LF would add an empty line.
        if (*p == u'\r' && p + 1 != end && p[1] == u'\n') {
            ++p;
        }
        start = p + 1;
    }
    f(QStringView(start, end));
}

} // namespace

QStringView LineStore::Block::line(qsizetype i) const
{
    // Breaks are not stored, so a line ends exactly where the next one starts, and the last at the
    // end of the text: "ab" and "c" are held as "abc" with starts 0 and 2.
    const qsizetype from = starts[size_t(i)];
    const qsizetype to = i + 1 < lines() ? qsizetype(starts[size_t(i) + 1]) : text.size();
    return QStringView(text).mid(from, to - from);
}

// Packs lines into blocks one after the other. The lines are copied when their block is
// complete, into a string of the block's exact size, so the views handed to add() must stay
// valid until take().
class LineStore::Builder {
public:
    void add(QStringView line)
    {
        if (!m_pending.empty() && (qsizetype(m_pending.size()) >= kBlockLines ||
                                   m_pendingChars + line.size() > kBlockChars)) {
            flush();
        }
        m_pending.push_back(line);
        m_pendingChars += line.size();
    }

    Blocks take()
    {
        flush();
        return std::move(m_blocks);
    }

private:
    void flush()
    {
        if (m_pending.empty()) {
            return;
        }
        auto block = std::make_shared<Block>();
        block->text = QString(m_pendingChars, Qt::Uninitialized);
        block->starts.resize(m_pending.size());
        QChar* out = block->text.data();
        quint32 at = 0;
        for (size_t i = 0; i < m_pending.size(); ++i) {
            const QStringView piece = m_pending[i];
            std::copy(piece.begin(), piece.end(), out + at);
            block->starts[i] = at;
            at += quint32(piece.size());
        }
        m_blocks.push_back(std::move(block));
        m_pending.clear();
        m_pendingChars = 0;
    }

    std::vector<QStringView> m_pending;
    qsizetype m_pendingChars = 0;
    Blocks m_blocks;
};

namespace {

LineStore::ThreadSeamForTests& ThreadSeam()
{
    static LineStore::ThreadSeamForTests seam;
    return seam;
}

// Cuts `text` into up to `parts` stretches of whole lines, each without its final break.
std::vector<QStringView> CutIntoParts(QStringView text, qsizetype parts)
{
    std::vector<QStringView> stretches;
    qsizetype start = 0;
    for (qsizetype k = 1; k < parts; ++k) {
        qsizetype at = std::max(start, text.size() * k / parts);
        while (at < text.size() && !LineStore::IsBreak(text[at])) {
            ++at;
        }
        if (at >= text.size()) {
            break;
        }
        if (text[at] == u'\n' && at > start && text[at - 1] == u'\r') {
            --at; // the stretch ends before the whole CR LF
        }
        stretches.push_back(text.mid(start, at - start));
        start = at + (text[at] == u'\r' && at + 1 < text.size() && text[at + 1] == u'\n' ? 2 : 1);
    }
    stretches.push_back(text.mid(start));
    return stretches;
}

} // namespace

void LineStore::SetThreadSeamForTests(ThreadSeamForTests seam)
{
    ThreadSeam() = std::move(seam);
}

LineStore::LineStore()
{
    setText({});
}

std::vector<qsizetype> LineStore::setText(QStringView text, const LineVisitor* visit)
{
    // A large text is split on several threads, each packing one part of whole lines into
    // blocks of its own; the parts' blocks are then put one after the other.
    constexpr qsizetype kParallelFrom = 1 << 20;
    const qsizetype threads =
        text.size() < kParallelFrom
            ? 1
            : std::clamp<qsizetype>(qsizetype(parallel::UsableCpuCount()), 1, qsizetype(kMaxParts));
    const std::vector<QStringView> parts = CutIntoParts(text, threads);
    std::vector<Blocks> built(parts.size());
    std::vector<qsizetype> partLines(parts.size());
    const ThreadSeamForTests& seam = ThreadSeam();
    const auto build = [&](size_t k) {
        if (seam.inPart) {
            seam.inPart(k);
        }
        Builder builder;
        qsizetype lines = 0;
        ForEachLine(parts[k], [&](QStringView line) {
            builder.add(line);
            if (visit) {
                (*visit)(k, lines, line);
            }
            ++lines;
        });
        built[k] = builder.take();
        partLines[k] = lines;
    };
    parallel::ForEachIndex(parts.size(), unsigned(parts.size()), build, seam.beforeStart);

    Blocks blocks;
    size_t count = 0;
    for (const Blocks& part : built) {
        count += part.size();
    }
    blocks.reserve(count);
    std::vector<qsizetype> firstLines(parts.size());
    qsizetype line = 0;
    for (size_t k = 0; k < built.size(); ++k) {
        blocks.insert(blocks.end(), std::make_move_iterator(built[k].begin()),
                      std::make_move_iterator(built[k].end()));
        firstLines[k] = line;
        line += partLines[k];
    }
    adopt(std::move(blocks)); // nothing below throws
    return firstLines;
}

void LineStore::adopt(Blocks&& blocks)
{
    m_blocks = std::move(blocks);
    m_lines = 0;
    m_chars = 0;
    for (const auto& block : m_blocks) {
        m_lines += block->lines();
        m_chars += block->text.size();
    }
    m_indexed = false;
}

void LineStore::forEachLine(unsigned threads, const BlockLineVisitor& visit) const
{
    index();
    parallel::ForEachIndex(m_blocks.size(), threads, [&](size_t b) {
        const Block& block = *m_blocks[b];
        for (qsizetype i = 0; i < block.lines(); ++i) {
            visit(b, m_firstLine[b] + i, block.line(i));
        }
    });
}

bool LineStore::holds(QStringView text) const
{
    // Every break is one or two code units: most differing texts differ in length already.
    if (text.size() < m_chars + m_lines - 1 || text.size() > m_chars + 2 * (m_lines - 1)) {
        return false;
    }
    index();
    qsizetype at = 0;
    bool same = true;
    ForEachLine(text, [&](QStringView line) {
        // The walk cannot stop early, so after a mismatch it only counts on. The test of at comes
        // before line(), which must not be asked for a line past the end.
        same = same && at < m_lines && line == this->line(at);
        ++at;
    });
    return same && at == m_lines;
}

QStringView LineStore::line(qsizetype index) const
{
    assert(index >= 0 && index < m_lines);
    const qsizetype b = blockOf(index);
    return m_blocks[size_t(b)]->line(index - m_firstLine[size_t(b)]);
}

QString LineStore::text(TextPos from, TextPos to, QStringView separator) const
{
    if (to <= from) {
        return {};
    }
    index();
    // Block by block rather than line by line: an export reads a million lines this way, and
    // looking each one up on its own cost more than copying it.
    const auto forEachPiece = [&](auto&& take) {
        for (size_t b = size_t(blockOf(from.line));
             b < m_blocks.size() && m_firstLine[b] <= to.line; ++b) {
            const Block& block = *m_blocks[b];
            const qsizetype first = m_firstLine[b];
            const qsizetype end = std::min(to.line + 1, first + block.lines()) - first;
            for (qsizetype i = std::max(from.line, first) - first; i < end; ++i) {
                QStringView piece = block.line(i);
                if (first + i == to.line) {
                    piece = piece.left(to.column);
                }
                if (first + i == from.line) {
                    piece = piece.mid(std::min(from.column, piece.size()));
                }
                take(piece);
                if (first + i != to.line) {
                    take(separator);
                }
            }
        }
    };
    // The same walk twice, so the length is exact by construction.
    qsizetype length = 0;
    forEachPiece([&length](QStringView piece) { length += piece.size(); });
    QString out(length, Qt::Uninitialized);
    QChar* at = out.data();
    forEachPiece([&at](QStringView piece) { at = std::copy(piece.begin(), piece.end(), at); });
    assert(at == out.data() + length);
    return out;
}

TextPos LineStore::EndOf(TextPos from, QStringView text)
{
    TextPos end = from;
    bool first = true;
    ForEachLine(text, [&](QStringView line) {
        if (first) {
            end.column += line.size();
            first = false;
        } else {
            ++end.line;
            end.column = line.size();
        }
    });
    return end;
}

TextPos LineStore::replace(TextPos from, TextPos to, QStringView text)
{
    assert(from <= to && to.line < m_lines);
    index();
    // The blocks the change touches, and the next one too while they would stay small.
    const size_t first = size_t(blockOf(from.line));
    size_t last = size_t(blockOf(to.line));
    qsizetype kept = m_firstLine[last] + m_blocks[last]->lines() - m_firstLine[first];
    while (kept < kMergeBelow && last + 1 < m_blocks.size()) {
        ++last;
        kept += m_blocks[last]->lines();
    }
    const qsizetype firstLine = m_firstLine[first];
    const qsizetype endLine = m_firstLine[last] + m_blocks[last]->lines();

    Builder builder;
    for (qsizetype i = firstLine; i < from.line; ++i) {
        builder.add(line(i));
    }
    const QStringView head = line(from.line).left(from.column);
    const QStringView tail = line(to.line).mid(to.column);
    TextPos end = from;
    QString joined; // the first and the last changed line need a copy of their own
    bool firstPiece = true;
    QStringView pending;
    ForEachLine(text, [&](QStringView piece) {
        if (firstPiece) {
            joined = head.toString();
            joined.append(piece);
            pending = joined;
            end.column = joined.size();
            firstPiece = false;
            return;
        }
        builder.add(pending);
        pending = piece;
        ++end.line;
        end.column = piece.size();
    });
    QString lastLine;
    if (end.line == from.line) {
        joined += tail;
        builder.add(joined);
    } else {
        lastLine = pending.toString();
        lastLine.append(tail);
        builder.add(lastLine);
    }
    for (qsizetype i = to.line + 1; i < endLine; ++i) {
        builder.add(line(i));
    }
    splice(first, last, builder.take());
    return end;
}

void LineStore::splice(size_t first, size_t last, Blocks&& blocks)
{
    // Room first, so that nothing throws once the store changes.
    m_blocks.reserve(m_blocks.size() - (last + 1 - first) + blocks.size());
    for (size_t b = first; b <= last; ++b) {
        m_lines -= m_blocks[b]->lines();
        m_chars -= m_blocks[b]->text.size();
    }
    for (const auto& block : blocks) {
        m_lines += block->lines();
        m_chars += block->text.size();
    }
    const auto at =
        m_blocks.erase(m_blocks.begin() + qsizetype(first), m_blocks.begin() + qsizetype(last) + 1);
    m_blocks.insert(at, std::make_move_iterator(blocks.begin()),
                    std::make_move_iterator(blocks.end()));
    m_indexed = false;
}

void LineStore::index() const
{
    if (m_indexed) {
        return;
    }
    m_firstLine.resize(m_blocks.size());
    m_firstChar.resize(m_blocks.size());
    qsizetype lines = 0;
    qsizetype chars = 0;
    for (size_t b = 0; b < m_blocks.size(); ++b) {
        m_firstLine[b] = lines;
        m_firstChar[b] = chars;
        lines += m_blocks[b]->lines();
        chars += m_blocks[b]->text.size() + m_blocks[b]->lines();
    }
    m_indexed = true;
}

qsizetype LineStore::blockOf(qsizetype line) const
{
    index();
    const auto it = std::upper_bound(m_firstLine.begin(), m_firstLine.end(), line);
    return std::max<qsizetype>(0, (it - m_firstLine.begin()) - 1);
}

qsizetype LineStore::offsetOf(TextPos pos) const
{
    const size_t b = size_t(blockOf(pos.line));
    const Block& block = *m_blocks[b];
    const qsizetype i = pos.line - m_firstLine[b];
    return m_firstChar[b] + block.starts[size_t(i)] + i + pos.column;
}

TextPos LineStore::posOf(qsizetype offset) const
{
    index();
    offset = std::clamp<qsizetype>(offset, 0, size());
    const auto it = std::upper_bound(m_firstChar.begin(), m_firstChar.end(), offset);
    const size_t b = size_t(std::max<qsizetype>(0, (it - m_firstChar.begin()) - 1));
    const Block& block = *m_blocks[b];
    qsizetype rest = offset - m_firstChar[b];
    for (qsizetype i = 0; i < block.lines(); ++i) {
        const qsizetype length = block.line(i).size();
        if (rest <= length || i + 1 == block.lines()) {
            return {m_firstLine[b] + i, std::min(rest, length)};
        }
        rest -= length + 1;
    }
    return end();
}

} // namespace skin
