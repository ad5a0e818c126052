// How many displayed rows each line of the memo takes, for the layout. Nearly every line of an
// address list takes one row, so only the others are kept: lines that wrap, and lines not yet
// laid out (which count as one row until they are). Answers which row a line starts on and
// which line a row falls on in logarithmic time. Throws only std::bad_alloc.
#pragma once

#include <QtGlobal>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace skin {

class LineRows {
public:
    // A line whose rows are other than one; rows 0: not known yet.
    struct Entry {
        qsizetype line;
        qint32 rows;
    };

    // Every line one row.
    void reset(qsizetype lines);
    // `lines` lines, the others given by parts in order, each part's lines counted from its
    // first line.
    void reset(qsizetype lines, const std::vector<qsizetype>& firstLines,
               std::vector<std::vector<Entry>>&& parts);

    qsizetype lineCount() const { return m_lines; }
    int rows(qsizetype line) const;
    bool allKnown() const { return m_unknown == 0; }
    // Fills in every unknown line's rows with rowsOf(line), at least one.
    template <class F> void fillUnknown(F rowsOf);

    // `removed` lines from `first` on gave way to `inserted` lines, whose rows are
    // rowsOf(line) (0 where not known yet).
    template <class F>
    void replaceLines(qsizetype first, qsizetype removed, qsizetype inserted, F rowsOf);

    qint64 totalRows() const;
    qint64 firstRowOf(qsizetype line) const;
    // The line a row falls on, and the row within that line.
    struct RowPlace {
        qsizetype line;
        qint64 rowInLine;
    };
    RowPlace lineAtRow(qint64 row) const;

private:
    void splice(qsizetype first, qsizetype removed, qsizetype inserted,
                std::vector<Entry>&& entries);
    void index() const;
    static qint64 Extra(const Entry& entry) { return entry.rows > 1 ? entry.rows - 1 : 0; }

    qsizetype m_lines = 1;
    std::vector<Entry> m_entries; // by line
    qsizetype m_unknown = 0;
    // Rows beyond one per line of the entries before each entry, and of all of them.
    mutable std::vector<qint64> m_extraBefore;
    mutable qint64 m_extra = 0;
    mutable bool m_indexed = false;
};

template <class F> void LineRows::fillUnknown(F rowsOf)
{
    if (m_unknown == 0) {
        return;
    }
    std::vector<Entry> kept;
    kept.reserve(m_entries.size());
    for (const Entry& entry : m_entries) {
        const qint32 rows = entry.rows > 0 ? entry.rows : qint32(std::max(1, rowsOf(entry.line)));
        if (rows != 1) {
            kept.push_back({entry.line, rows});
        }
    }
    m_entries = std::move(kept);
    m_unknown = 0;
    m_indexed = false;
}

template <class F>
void LineRows::replaceLines(qsizetype first, qsizetype removed, qsizetype inserted, F rowsOf)
{
    std::vector<Entry> entries;
    for (qsizetype line = first; line < first + inserted; ++line) {
        const qint32 rows = qint32(rowsOf(line));
        if (rows != 1) {
            entries.push_back({line, std::max<qint32>(rows, 0)});
        }
    }
    splice(first, removed, inserted, std::move(entries));
}

} // namespace skin
