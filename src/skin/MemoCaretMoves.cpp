#include "skin/MemoCaretMoves.h"

namespace skin::detail {

TextPos NextCursorPos(const MemoLayout& layout, TextPos pos, QTextLayout::CursorMode mode)
{
    const LineStore& store = layout.store();
    if (pos.column >= store.line(pos.line).size()) {
        return pos.line + 1 < store.lineCount() ? TextPos{pos.line + 1, 0} : pos;
    }
    return {pos.line, layout.layoutOf(pos.line)->nextCursorPosition(int(pos.column), mode)};
}

TextPos PreviousCursorPos(const MemoLayout& layout, TextPos pos, QTextLayout::CursorMode mode)
{
    const LineStore& store = layout.store();
    if (pos.column == 0) {
        return pos.line > 0 ? TextPos{pos.line - 1, store.line(pos.line - 1).size()} : pos;
    }
    return {pos.line, layout.layoutOf(pos.line)->previousCursorPosition(int(pos.column), mode)};
}

TextPos VerticalMove(const MemoLayout& layout, TextPos from, qint64 rows, qreal& preferredX)
{
    if (preferredX < 0) {
        preferredX = layout.xOf(from);
    }
    const qint64 target = layout.rowOf(from) + rows;
    if (target < 0 || target >= layout.totalRows()) {
        return from; // the first row has none above, the last none below
    }
    return layout.posInRow(target, preferredX);
}

TextPos RowEdge(const MemoLayout& layout, TextPos from, bool end)
{
    const auto held = layout.layoutOf(from.line);
    const QTextLine row = held->lineForTextPosition(int(from.column));
    if (!row.isValid()) {
        return from;
    }
    if (!end) {
        return {from.line, row.textStart()};
    }
    qsizetype column = row.textStart() + row.textLength();
    const QStringView line = layout.store().line(from.line);
    if (row.lineNumber() < held->lineCount() - 1 && column > 0 && line.at(column - 1).isSpace()) {
        --column;
    }
    return {from.line, std::min(column, line.size())};
}

} // namespace skin::detail
