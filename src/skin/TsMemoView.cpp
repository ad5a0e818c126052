// The memo's rows on the screen: the scroll bar, the place under a point and the caret's
// rectangle, and the painting of the rows shown. The rows themselves come from the layout.
#include "skin/TsMemo.h"

#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <limits>

namespace skin {

namespace {

constexpr int kMargin = MemoLayout::kMargin;

} // namespace

void TsMemo::relayout()
{
    m_layout.setFont(font());
    m_layout.setViewportWidth(viewport()->width());
    updateScrollBar();
    viewport()->update();
}

void TsMemo::setTightLines(MemoLayout::TightLine tight)
{
    m_layout.setTightLines(std::move(tight));
    updateScrollBar();
    viewport()->update();
}

int TsMemo::visibleRows() const
{
    return std::max(1, int((viewport()->height() - kMargin) / m_layout.rowHeight()));
}

void TsMemo::updateScrollBar()
{
    const qint64 rows = m_layout.totalRows();
    const int page = visibleRows();
    const qint64 maximum = std::max<qint64>(0, rows - page);
    QScrollBar* bar = verticalScrollBar();
    bar->setRange(0, int(std::min<qint64>(maximum, std::numeric_limits<int>::max())));
    bar->setPageStep(page);
    bar->setSingleStep(1);
}

TextPos TsMemo::posAtPoint(QPoint point) const
{
    const qreal y = point.y() - kMargin;
    const qint64 row = verticalScrollBar()->value() + qint64(std::floor(y / m_layout.rowHeight()));
    if (row < 0) {
        return {0, 0};
    }
    if (row >= m_layout.totalRows()) {
        return lines().end();
    }
    return m_layout.posInRow(row, point.x() - kMargin);
}

QRect TsMemo::caretRectAt(TextPos pos) const
{
    const qint64 row = m_layout.rowOf(pos) - verticalScrollBar()->value();
    return QRect(int(m_layout.xOf(pos)) + kMargin, kMargin + int(qreal(row) * m_layout.rowHeight()),
                 1, int(std::ceil(m_layout.rowHeight())));
}

void TsMemo::ensureVisible(TextPos pos)
{
    const qint64 row = m_layout.rowOf(pos);
    QScrollBar* bar = verticalScrollBar();
    if (row < bar->value()) {
        bar->setValue(int(row));
    } else if (row >= bar->value() + visibleRows()) {
        bar->setValue(int(row - visibleRows() + 1));
    }
}

void TsMemo::scrollContentsBy(int, int)
{
    viewport()->update();
}

void TsMemo::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    const LineRows::RowPlace top = m_layout.lineAtRow(verticalScrollBar()->value());
    qreal y = kMargin - qreal(top.rowInLine) * m_layout.rowHeight();
    const qreal height = viewport()->height();
    for (qsizetype line = top.line; line < lines().lineCount() && y < height; ++line) {
        y += paintLine(painter, line, y);
    }
}

qreal TsMemo::paintLine(QPainter& painter, qsizetype line, qreal y) const
{
    const QPalette& pal = palette();
    const TextPos from = selectionStart();
    const TextPos to = selectionEnd();
    const bool composing = line == m_caret.line && !m_preedit.isEmpty();
    const auto held = m_layout.layoutOf(line, composing ? &m_preedit : nullptr, m_caret.column);
    const QTextLayout& layout = *held;
    QList<QTextLayout::FormatRange> selections;
    if (from != to && from.line <= line && line <= to.line) {
        const qsizetype start = line == from.line ? from.column : 0;
        const qsizetype end = line == to.line ? to.column : lines().line(line).size();
        if (end > start) {
            QTextCharFormat selected;
            selected.setBackground(pal.brush(QPalette::Highlight));
            selected.setForeground(pal.brush(QPalette::HighlightedText));
            selections.append({int(start), int(end - start), selected});
        }
    }
    painter.setPen(pal.color(QPalette::Text));
    const QPointF origin(kMargin, y);
    layout.draw(&painter, origin, selections);
    if (from != to && from.line <= line && line < to.line && layout.lineCount() > 0) {
        // The selected line break: a space's width after the line's last row.
        const QTextLine last = layout.lineAt(layout.lineCount() - 1);
        painter.fillRect(QRectF(origin.x() + last.naturalTextWidth(), y + last.y(),
                                m_layout.advance(u' '), m_layout.rowHeight()),
                         pal.brush(QPalette::Highlight));
    }
    const bool caretVisible = (m_caretShown && hasFocus()) || m_dropping;
    const TextPos caret = m_dropping ? m_dropCaret : m_caret;
    if (caretVisible && caret.line == line) {
        painter.setPen(pal.color(QPalette::Text));
        layout.drawCursor(&painter, origin, int(caret.column) + (m_dropping ? 0 : m_preeditCursor),
                          1);
    }
    return qreal(std::max(1, layout.lineCount())) * m_layout.rowHeight();
}

void TsMemo::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    m_layout.setViewportWidth(viewport()->width());
    updateScrollBar();
}

void TsMemo::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        relayout();
    }
}

bool TsMemo::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::Resize) {
        m_layout.setViewportWidth(viewport()->width());
    }
    return QAbstractScrollArea::viewportEvent(event);
}

} // namespace skin
