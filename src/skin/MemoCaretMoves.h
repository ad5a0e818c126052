// Where the caret goes, as the system's memo moves it: by character and word across line
// ends, by displayed row keeping its x, to the edges of a row. Reads the layout, changes
// nothing; throws only std::bad_alloc.
#pragma once

#include "skin/MemoLayout.h"

namespace skin::detail {

TextPos NextCursorPos(const MemoLayout& layout, TextPos pos, QTextLayout::CursorMode mode);
TextPos PreviousCursorPos(const MemoLayout& layout, TextPos pos, QTextLayout::CursorMode mode);
// `rows` rows down (up when negative) at x `preferredX`, which a first move of a run sets from
// the caret (when negative) and the later ones keep; `from` when there is no such row.
TextPos VerticalMove(const MemoLayout& layout, TextPos from, qint64 rows, qreal& preferredX);
// The start or the end of the displayed row `from` is in; a wrapped row ends before the blank
// it broke at.
TextPos RowEdge(const MemoLayout& layout, TextPos from, bool end);

} // namespace skin::detail
