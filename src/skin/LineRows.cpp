#include "skin/LineRows.h"

#include <cassert>

namespace skin {

namespace {

bool ByLine(const LineRows::Entry& entry, qsizetype line)
{
    return entry.line < line;
}

} // namespace

void LineRows::reset(qsizetype lines)
{
    m_lines = lines;
    m_entries.clear();
    m_unknown = 0;
    m_indexed = false;
}

void LineRows::reset(qsizetype lines, const std::vector<qsizetype>& firstLines,
                     std::vector<std::vector<Entry>>&& parts)
{
    assert(firstLines.size() == parts.size());
    std::vector<Entry> entries;
    size_t count = 0;
    for (const auto& part : parts) {
        count += part.size();
    }
    entries.reserve(count);
    qsizetype unknown = 0;
    for (size_t k = 0; k < parts.size(); ++k) {
        for (const Entry& entry : parts[k]) {
            entries.push_back({firstLines[k] + entry.line, entry.rows});
            unknown += entry.rows == 0 ? 1 : 0;
        }
    }
    m_lines = lines;
    m_entries = std::move(entries);
    m_unknown = unknown;
    m_indexed = false;
}

int LineRows::rows(qsizetype line) const
{
    const auto it = std::lower_bound(m_entries.begin(), m_entries.end(), line, ByLine);
    return it != m_entries.end() && it->line == line ? std::max(1, int(it->rows)) : 1;
}

void LineRows::splice(qsizetype first, qsizetype removed, qsizetype inserted,
                      std::vector<Entry>&& entries)
{
    const auto from = std::lower_bound(m_entries.begin(), m_entries.end(), first, ByLine);
    const auto to = std::lower_bound(from, m_entries.end(), first + removed, ByLine);
    qsizetype unknown = m_unknown;
    for (auto it = from; it != to; ++it) {
        unknown -= it->rows == 0 ? 1 : 0;
    }
    for (const Entry& entry : entries) {
        unknown += entry.rows == 0 ? 1 : 0;
    }
    const qsizetype shift = inserted - removed;
    std::vector<Entry> next;
    if (qsizetype(entries.size()) == to - from) {
        // As many as before (a keystroke in a line, mostly none at all): in place.
        std::copy(entries.begin(), entries.end(), from);
        if (shift != 0) {
            for (auto it = from + qsizetype(entries.size()); it != m_entries.end(); ++it) {
                it->line += shift;
            }
        }
    } else {
        next.reserve(m_entries.size() - size_t(to - from) + entries.size());
        next.insert(next.end(), m_entries.begin(), from);
        next.insert(next.end(), entries.begin(), entries.end());
        for (auto it = to; it != m_entries.end(); ++it) {
            next.push_back({it->line + shift, it->rows});
        }
        m_entries = std::move(next);
    }
    m_lines += shift;
    m_unknown = unknown;
    m_indexed = false;
}

void LineRows::index() const
{
    if (m_indexed) {
        return;
    }
    m_extraBefore.resize(m_entries.size());
    qint64 extra = 0;
    for (size_t k = 0; k < m_entries.size(); ++k) {
        m_extraBefore[k] = extra;
        extra += Extra(m_entries[k]);
    }
    m_extra = extra;
    m_indexed = true;
}

qint64 LineRows::totalRows() const
{
    index();
    return m_lines + m_extra;
}

qint64 LineRows::firstRowOf(qsizetype line) const
{
    index();
    const auto it = std::lower_bound(m_entries.begin(), m_entries.end(), line, ByLine);
    const size_t k = size_t(it - m_entries.begin());
    return line + (k < m_entries.size() ? m_extraBefore[k] : m_extra);
}

LineRows::RowPlace LineRows::lineAtRow(qint64 row) const
{
    index();
    row = std::clamp<qint64>(row, 0, totalRows() - 1);
    // The last entry that starts at or before the row.
    size_t low = 0;
    size_t high = m_entries.size();
    while (low < high) {
        const size_t mid = (low + high) / 2;
        if (m_entries[mid].line + m_extraBefore[mid] <= row) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    if (low == 0) {
        return {qsizetype(row), 0};
    }
    const Entry& entry = m_entries[low - 1];
    const qint64 start = entry.line + m_extraBefore[low - 1];
    const qint64 rows = std::max<qint64>(1, entry.rows);
    if (row < start + rows) {
        return {entry.line, row - start};
    }
    return {qsizetype(entry.line + 1 + (row - start - rows)), 0};
}

} // namespace skin
