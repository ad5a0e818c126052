// The memo's text as lines, without separators, in blocks of up to a thousand lines sharing one
// string: a million lines are one split and a few thousand allocations, and an edit rebuilds
// only the blocks it touches. Beside each line sits its number of displayed rows (0 while not
// yet laid out), which the memo fills in. Throws only std::bad_alloc.
#pragma once

#include <QString>
#include <QStringView>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

namespace skin {

// A place in the text: a line and a column in UTF-16 code units within it.
struct TextPos {
    qsizetype line = 0;
    qsizetype column = 0;
    friend auto operator<=>(const TextPos&, const TextPos&) = default;
};

class LineStore {
public:
    LineStore();

    // CR LF, lone CR, lone LF and U+2029 all end a line.
    static bool IsBreak(QChar ch) { return ch == u'\n' || ch == u'\r' || ch == u'\u2029'; }

    qsizetype lineCount() const { return m_lines; }
    QStringView line(qsizetype index) const;
    // Code units of the whole text with one unit per line break.
    qsizetype size() const { return m_chars + m_lines - 1; }
    bool isEmpty() const { return m_lines == 1 && m_chars == 0; }

    // The rows of a line, or 0 where it cannot tell; called from several threads at once.
    using RowsOf = std::function<int(QStringView line)>;
    // With rowsOf, each line's rows are counted as it is stored.
    void setText(QStringView text, const RowsOf* rowsOf);
    // True when `text` splits into the lines held.
    bool holds(QStringView text) const;
    // The lines from `from` to `to` joined by `separator`.
    QString text(TextPos from, TextPos to, QStringView separator) const;
    TextPos end() const { return {m_lines - 1, line(m_lines - 1).size()}; }
    // Replaces the text from `from` to `to` by `text` (any line breaks in it break lines) and
    // returns where the inserted text ends.
    TextPos replace(TextPos from, TextPos to, QStringView text);
    // Where `text` would end if it were inserted at `from`.
    static TextPos EndOf(TextPos from, QStringView text);

    // Offsets into the whole text, a line break counting one.
    qsizetype offsetOf(TextPos pos) const;
    TextPos posOf(qsizetype offset) const;

    // Displayed rows per line.
    int rows(qsizetype line) const;
    void setRows(qsizetype line, int rows);
    // Forgets every line's rows, as after a change of the width or the font.
    void forgetRows();
    qsizetype linesWithoutRows() const { return m_unknown; }
    // With every line's rows known: their sum, the first row of a line and the line and row
    // within it that a displayed row falls on.
    qint64 totalRows() const { return m_rows; }
    qint64 firstRowOf(qsizetype line) const;
    TextPos lineAtRow(qint64 row) const; // column = the row within the line
    // Fills in the rows of every line whose rows are not known yet with rowsOf(text).
    template <class F> void fillRows(F rowsOf);

private:
    struct Block {
        QString text;                // the lines, one after the other
        std::vector<quint32> starts; // where each line starts in `text`
        std::vector<qint32> rows;    // displayed rows of each line, 0 while unknown
        qint64 knownRows = 0;
        qsizetype unknown = 0;
        qsizetype lines() const { return qsizetype(starts.size()); }
        QStringView line(qsizetype i) const;
    };
    struct Piece {
        QStringView text;
        qint32 rows;
    };
    class Builder;

    qsizetype blockOf(qsizetype line) const; // also right for line == m_lines (the end)
    void index() const;
    void splice(size_t first, size_t last, std::vector<Block>&& blocks);

    std::vector<Block> m_blocks;
    qsizetype m_lines = 1;
    qsizetype m_chars = 0;
    qint64 m_rows = 0;
    qsizetype m_unknown = 1;
    // First line, first character and first row of each block; rebuilt after a change.
    mutable std::vector<qsizetype> m_firstLine;
    mutable std::vector<qsizetype> m_firstChar;
    mutable std::vector<qint64> m_firstRow;
    mutable bool m_indexed = false;
    mutable bool m_rowsIndexed = false;
};

template <class F> void LineStore::fillRows(F rowsOf)
{
    if (m_unknown == 0) {
        return;
    }
    for (Block& block : m_blocks) {
        for (qsizetype i = 0; i < block.lines() && block.unknown > 0; ++i) {
            qint32& rows = block.rows[size_t(i)];
            if (rows == 0) {
                rows = std::max(1, rowsOf(block.line(i)));
                block.knownRows += rows;
                --block.unknown;
                m_rows += rows;
                --m_unknown;
            }
        }
    }
    m_rowsIndexed = false;
}

} // namespace skin
