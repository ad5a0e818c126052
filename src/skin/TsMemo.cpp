#include "skin/TsMemo.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDrag>
#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <limits>

namespace skin {

namespace detail {
QAccessibleInterface* CreateMemoAccessible(const QString& key, QObject* object);
}

namespace {

// The text's distance from the memo's edges, as in the system's memo (the text document's
// margin the previous memo had): the wrap width is the viewport's width less twice this.
constexpr int kMargin = 4;
// Kerning may widen a line a little beyond the sum of its characters' advances; lines that
// close to the edge are laid out for real.
constexpr qreal kSlack = 4;
constexpr qsizetype kKeptLayoutLength = 1000;
// The characters whose advances simply add up; measured as soon as the font is known.
constexpr char16_t kFirstSimple = 0x20;
constexpr char16_t kEndSimple = 0x0300;

QString WithLineFeeds(const QString& text)
{
    QString out = text;
    out.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    out.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    out.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return out;
}

// Text a key may type, as the platform's edit controls take it: printable characters, a
// surrogate pair, tabs and formatting marks, never a Ctrl shortcut (AltGr, which some systems
// report as Ctrl+Alt, still types).
bool IsTypedText(const QKeyEvent* event)
{
    const QString text = event->text();
    if (text.isEmpty()) {
        return false;
    }
    const QChar first = text.at(0);
    if (first.category() == QChar::Other_Format) {
        return true;
    }
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (mods == Qt::ControlModifier || mods == (Qt::ControlModifier | Qt::ShiftModifier)) {
        return false;
    }
    return first.isPrint() || first.category() == QChar::Other_PrivateUse || first == u'\t' ||
           (first.isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate());
}

bool Is(const QKeyEvent* event, int key, Qt::KeyboardModifiers mods)
{
    return event->key() == key && (event->modifiers() & ~Qt::KeypadModifier) == mods;
}

bool IsUndo(const QKeyEvent* event)
{
    return event->matches(QKeySequence::Undo) || Is(event, Qt::Key_Z, Qt::ControlModifier);
}

bool IsRedo(const QKeyEvent* event)
{
    return event->matches(QKeySequence::Redo) || Is(event, Qt::Key_Y, Qt::ControlModifier) ||
           Is(event, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
}

} // namespace

TsMemo::TsMemo(QWidget* parent) : QAbstractScrollArea(parent), m_advances(0x10000, -1.0F)
{
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    static const bool installed = [] {
        QAccessible::installFactory(detail::CreateMemoAccessible);
        return true;
    }();
    Q_UNUSED(installed);
    relayout();
}

TsMemo::~TsMemo() = default;

// ---------------------------------------------------------------------------------------------
// The text

QString TsMemo::text() const
{
    return m_store.text({0, 0}, m_store.end(), u"\r\n");
}

bool TsMemo::setText(const QString& text)
{
    if (m_store.holds(text)) {
        return false;
    }
    m_countedWidth = wrapWidth();
    // Only the sure cases while storing (they may run on several threads); the lines that may
    // wrap are laid out afterwards.
    const LineStore::RowsOf measure = [this](QStringView line) { return quickRows(line); };
    m_store.setText(text, &measure);
    m_steps.clear();
    m_undone = 0;
    m_merging = false;
    m_anchor = m_caret = {};
    m_preferredX = -1;
    updateScrollBar();
    verticalScrollBar()->setValue(0);
    viewport()->update();
    emit changed();
    if (QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::TextUpdated);
        QAccessible::updateAccessibility(&event);
    }
    return true;
}

int TsMemo::displayedLineCount() const
{
    resolveRows();
    qint64 count = m_store.totalRows();
    if (m_store.line(m_store.lineCount() - 1).isEmpty()) {
        count -= 1; // the empty last line is shown but not counted
    }
    return int(std::min<qint64>(count, std::numeric_limits<int>::max()));
}

void TsMemo::setReadOnly(bool readOnly)
{
    if (m_readOnly == readOnly) {
        return;
    }
    m_readOnly = readOnly;
    setAttribute(Qt::WA_InputMethodEnabled, !readOnly);
    if (readOnly) {
        m_preedit.clear();
    }
    QAccessible::State states;
    states.readOnly = true;
    if (QAccessible::isActive()) {
        QAccessibleStateChangeEvent event(this, states);
        QAccessible::updateAccessibility(&event);
    }
    viewport()->update();
}

qsizetype TsMemo::cursorPosition() const
{
    return m_store.offsetOf(m_caret);
}

qsizetype TsMemo::anchorPosition() const
{
    return m_store.offsetOf(m_anchor);
}

void TsMemo::setSelection(qsizetype anchor, qsizetype position)
{
    m_anchor = m_store.posOf(anchor);
    moveCaret(m_store.posOf(position), true);
}

QString TsMemo::selectedText() const
{
    return m_store.text(selectionStart(), selectionEnd(), u"\r\n");
}

// ---------------------------------------------------------------------------------------------
// Layout

qreal TsMemo::wrapWidth() const
{
    return viewport()->width() > 0 ? viewport()->width() - 2 * kMargin : 0;
}

std::shared_ptr<const QTextLayout> TsMemo::layoutOf(qsizetype line, const QString* preedit) const
{
    return layoutOfText(m_store.line(line), wrapWidth(), preedit);
}

std::shared_ptr<const QTextLayout> TsMemo::layoutOfText(QStringView text, qreal width,
                                                        const QString* preedit) const
{
    if (width <= 0) {
        width = qreal(std::numeric_limits<int>::max());
    }
    // A long line is laid out once per change and kept: a keystroke needs it for the count,
    // the caret and the paint, and laying out a hundred thousand characters takes
    // milliseconds.
    const bool kept = !preedit && text.size() >= kKeptLayoutLength;
    if (kept) {
        for (const KeptLayout& entry : m_keptLayouts) {
            if (entry.width == width && entry.text == text) {
                return entry.layout;
            }
        }
    }
    auto layout = std::make_shared<QTextLayout>(text.toString(), font());
    if (preedit) {
        layout->setPreeditArea(int(m_caret.column), *preedit);
    }
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    layout->beginLayout();
    for (int row = 0;; ++row) {
        QTextLine textLine = layout->createLine();
        if (!textLine.isValid()) {
            break;
        }
        textLine.setLeadingIncluded(true);
        textLine.setLineWidth(width);
        textLine.setPosition(QPointF(0, row * m_rowHeight));
    }
    layout->endLayout();
    if (kept) {
        if (m_keptLayouts.size() < kKeptLayouts) {
            m_keptLayouts.push_back({layout->text(), width, layout});
        } else {
            m_keptLayouts[m_nextKept] = {layout->text(), width, layout};
            m_nextKept = (m_nextKept + 1) % kKeptLayouts;
        }
    }
    return layout;
}

qreal TsMemo::advance(char16_t ch) const
{
    float& cached = m_advances[ch];
    if (cached < 0) {
        cached = float(QFontMetricsF(font()).horizontalAdvance(QChar(ch)));
    }
    return cached;
}

int TsMemo::quickRows(QStringView line) const
{
    const qreal width = m_countedWidth;
    if (line.isEmpty() || width <= 0) {
        return 1;
    }
    // No shortcut by length alone: a tab or a line separator in a short line can wrap it.
    const qreal limit = width - kSlack;
    const float* const advances = m_advances.data();
    qreal sum = 0;
    for (const QChar ch : line) {
        const char16_t unit = ch.unicode();
        // Tabs, surrogates and complex scripts do not add up per character.
        if (unit < kFirstSimple || unit >= kEndSimple) {
            return 0;
        }
        sum += advances[unit];
        if (sum > limit) {
            return 0;
        }
    }
    return 1;
}

int TsMemo::rowsOf(QStringView line) const
{
    if (quickRows(line) == 1) {
        return 1;
    }
    return std::max(1, layoutOfText(line, m_countedWidth, nullptr)->lineCount());
}

void TsMemo::resolveRows() const
{
    auto& store = const_cast<LineStore&>(m_store); // the rows are a cache of the layout
    if (!qFuzzyCompare(wrapWidth() + 1, m_countedWidth + 1)) {
        m_countedWidth = wrapWidth();
        store.forgetRows();
    }
    store.fillRows([this](QStringView line) { return rowsOf(line); });
}

void TsMemo::relayout()
{
    std::fill(m_advances.begin(), m_advances.end(), -1.0F);
    const QFontMetricsF metrics(font());
    for (char16_t unit = kFirstSimple; unit < kEndSimple; ++unit) {
        m_advances[unit] = float(metrics.horizontalAdvance(QChar(unit)));
    }
    QTextLayout sample(QStringLiteral("0"), font());
    sample.beginLayout();
    QTextLine line = sample.createLine();
    line.setLeadingIncluded(true);
    sample.endLayout();
    m_rowHeight = std::max<qreal>(1, line.height());
    m_keptLayouts.clear();
    m_countedWidth = -1; // counts again at the next look
    updateScrollBar();
    viewport()->update();
}

int TsMemo::visibleRows() const
{
    return std::max(1, int((viewport()->height() - kMargin) / m_rowHeight));
}

void TsMemo::updateScrollBar()
{
    resolveRows();
    const qint64 rows = m_store.totalRows();
    const int page = visibleRows();
    const qint64 maximum = std::max<qint64>(0, rows - page);
    QScrollBar* bar = verticalScrollBar();
    bar->setRange(0, int(std::min<qint64>(maximum, std::numeric_limits<int>::max())));
    bar->setPageStep(page);
    bar->setSingleStep(1);
}

qint64 TsMemo::rowOfPos(TextPos pos) const
{
    resolveRows();
    qint64 row = m_store.firstRowOf(pos.line);
    if (m_store.rows(pos.line) > 1) {
        const auto held = layoutOf(pos.line);
        const QTextLayout& layout = *held;
        row += layout.lineForTextPosition(int(pos.column)).lineNumber();
    }
    return row;
}

TextPos TsMemo::posAtPoint(QPoint point) const
{
    resolveRows();
    const qreal y = point.y() - kMargin;
    const qint64 row = verticalScrollBar()->value() + qint64(std::floor(y / m_rowHeight));
    if (row < 0) {
        return {0, 0};
    }
    if (row >= m_store.totalRows()) {
        return m_store.end();
    }
    const TextPos at = m_store.lineAtRow(row);
    const auto held = layoutOf(at.line);
    const QTextLayout& layout = *held;
    const QTextLine textLine = layout.lineAt(int(at.column));
    return {at.line, textLine.xToCursor(point.x() - kMargin)};
}

QRect TsMemo::caretRect() const
{
    const qint64 row = rowOfPos(m_caret) - verticalScrollBar()->value();
    const auto held = layoutOf(m_caret.line);
    const QTextLayout& layout = *held;
    const QTextLine textLine = layout.lineForTextPosition(int(m_caret.column));
    const qreal x = textLine.isValid() ? textLine.cursorToX(int(m_caret.column)) : 0;
    return QRect(int(x) + kMargin, kMargin + int(qreal(row) * m_rowHeight), 1,
                 int(std::ceil(m_rowHeight)));
}

void TsMemo::ensureCaretVisible()
{
    const qint64 row = rowOfPos(m_caret);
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
    resolveRows();
    QPainter painter(viewport());
    const QPalette& pal = palette();
    const QColor textColor = pal.color(QPalette::Text);
    QTextCharFormat selected;
    selected.setBackground(pal.brush(QPalette::Highlight));
    selected.setForeground(pal.brush(QPalette::HighlightedText));
    const TextPos from = selectionStart();
    const TextPos to = selectionEnd();
    const bool caretVisible = (m_caretShown && hasFocus()) || m_dropping;

    const TextPos top = m_store.lineAtRow(verticalScrollBar()->value());
    qreal y = kMargin - qreal(top.column) * m_rowHeight;
    const qreal height = viewport()->height();
    for (qsizetype line = top.line; line < m_store.lineCount() && y < height; ++line) {
        const auto held =
            layoutOf(line, line == m_caret.line && !m_preedit.isEmpty() ? &m_preedit : nullptr);
        const QTextLayout& layout = *held;
        QList<QTextLayout::FormatRange> selections;
        if (from != to && from.line <= line && line <= to.line) {
            const qsizetype start = line == from.line ? from.column : 0;
            const qsizetype end = line == to.line ? to.column : m_store.line(line).size();
            if (end > start) {
                selections.append({int(start), int(end - start), selected});
            }
        }
        painter.setPen(textColor);
        const QPointF origin(kMargin, y);
        layout.draw(&painter, origin, selections);
        if (from != to && from.line <= line && line < to.line && layout.lineCount() > 0) {
            // The selected line break: a space's width after the line's last row.
            const QTextLine last = layout.lineAt(layout.lineCount() - 1);
            painter.fillRect(QRectF(origin.x() + last.naturalTextWidth(), y + last.y(),
                                    advance(u' '), m_rowHeight),
                             pal.brush(QPalette::Highlight));
        }
        if (caretVisible) {
            const TextPos caret = m_dropping ? m_dropCaret : m_caret;
            if (caret.line == line) {
                painter.setPen(textColor);
                layout.drawCursor(&painter, origin,
                                  int(caret.column) + (m_dropping ? 0 : m_preeditCursor), 1);
            }
        }
        y += qreal(std::max(1, layout.lineCount())) * m_rowHeight;
    }
}

void TsMemo::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBar();
}

void TsMemo::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        relayout();
    }
}

// ---------------------------------------------------------------------------------------------
// Editing

void TsMemo::replace(TextPos from, TextPos to, const QString& text, EditKind kind)
{
    if (m_readOnly) {
        return;
    }
    const QString inserted = WithLineFeeds(text);
    const QString removed = m_store.text(from, to, u"\n");
    if (removed == inserted) {
        moveCaret(LineStore::EndOf(from, inserted), false);
        return; // nothing changes
    }
    m_steps.resize(m_steps.size() - m_undone);
    m_undone = 0;
    Step* last = m_steps.empty() ? nullptr : &m_steps.back();
    const bool merge = m_merging && last && last->kind == kind;
    if (merge && kind == EditKind::Typing && removed.isEmpty() && !inserted.contains(u'\n') &&
        LineStore::EndOf(last->at, last->inserted) == from) {
        last->inserted += inserted;
    } else if (merge && kind == EditKind::Backspace && inserted.isEmpty() &&
               last->inserted.isEmpty() && to == last->at) {
        last->at = from;
        last->removed.prepend(removed);
    } else if (merge && kind == EditKind::Delete && inserted.isEmpty() &&
               last->inserted.isEmpty() && from == last->at) {
        last->removed += removed;
    } else {
        m_steps.push_back({from, removed, inserted, m_anchor, m_caret, kind});
    }
    apply(from, to, inserted);
    m_merging = kind != EditKind::Other;
}

void TsMemo::apply(TextPos from, TextPos to, const QString& text)
{
    const TextPos end = m_store.replace(from, to, text);
    m_anchor = m_caret = end;
    m_preferredX = -1;
    updateScrollBar();
    ensureCaretVisible();
    resetCaretBlink();
    viewport()->update();
    emit changed();
    if (QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::TextUpdated);
        QAccessible::updateAccessibility(&event);
    }
}

void TsMemo::moveCaret(TextPos to, bool select, bool keepX)
{
    m_caret = to;
    if (!select) {
        m_anchor = to;
    }
    if (!keepX) {
        m_preferredX = -1;
    }
    m_merging = false;
    ensureCaretVisible();
    resetCaretBlink();
    viewport()->update();
    if (QAccessible::isActive()) {
        QAccessibleTextCursorEvent event(
            this, int(std::min<qsizetype>(cursorPosition(), std::numeric_limits<int>::max())));
        QAccessible::updateAccessibility(&event);
    }
}

void TsMemo::insertPlainText(const QString& text)
{
    replace(selectionStart(), selectionEnd(), text, EditKind::Other);
}

void TsMemo::undo()
{
    if (m_readOnly || !isUndoAvailable()) {
        return;
    }
    const Step& step = m_steps[m_steps.size() - 1 - m_undone];
    ++m_undone;
    apply(step.at, LineStore::EndOf(step.at, step.inserted), step.removed);
    m_anchor = step.anchorBefore;
    m_caret = step.caretBefore;
    m_merging = false;
    ensureCaretVisible();
}

void TsMemo::redo()
{
    if (m_readOnly || !isRedoAvailable()) {
        return;
    }
    const Step& step = m_steps[m_steps.size() - m_undone];
    --m_undone;
    apply(step.at, LineStore::EndOf(step.at, step.removed), step.inserted);
    m_merging = false;
}

void TsMemo::cut()
{
    if (m_readOnly || !hasSelection()) {
        return;
    }
    copy();
    deleteSelection();
}

void TsMemo::copy() const
{
    if (hasSelection()) {
        QApplication::clipboard()->setText(selectedText());
    }
}

void TsMemo::paste()
{
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    if (!m_readOnly && mime && mime->hasText()) {
        insertFromMime(mime, selectionStart());
    }
}

void TsMemo::deleteSelection()
{
    if (hasSelection()) {
        replace(selectionStart(), selectionEnd(), {}, EditKind::Other);
    }
}

void TsMemo::selectAll()
{
    m_anchor = {0, 0};
    moveCaret(m_store.end(), true);
    selectionChanged();
}

void TsMemo::insertFromMime(const QMimeData* mime, TextPos at)
{
    const QString text = mime->text();
    if (at != selectionStart()) {
        moveCaret(at, false);
    }
    replace(selectionStart(), selectionEnd(), text, EditKind::Other);
}

void TsMemo::selectionChanged()
{
    QClipboard* clipboard = QApplication::clipboard();
    if (hasSelection() && clipboard->supportsSelection()) {
        clipboard->setText(selectedText(), QClipboard::Selection);
    }
}

// ---------------------------------------------------------------------------------------------
// Caret movement, as the system's memo moves it

TextPos TsMemo::nextCursorPos(TextPos pos, QTextLayout::CursorMode mode) const
{
    const QStringView line = m_store.line(pos.line);
    if (pos.column >= line.size()) {
        return pos.line + 1 < m_store.lineCount() ? TextPos{pos.line + 1, 0} : pos;
    }
    return {pos.line, layoutOf(pos.line)->nextCursorPosition(int(pos.column), mode)};
}

TextPos TsMemo::previousCursorPos(TextPos pos, QTextLayout::CursorMode mode) const
{
    if (pos.column == 0) {
        return pos.line > 0 ? TextPos{pos.line - 1, m_store.line(pos.line - 1).size()} : pos;
    }
    return {pos.line, layoutOf(pos.line)->previousCursorPosition(int(pos.column), mode)};
}

TextPos TsMemo::verticalMove(TextPos from, qint64 rows)
{
    const auto held = layoutOf(from.line);
    const QTextLayout& layout = *held;
    const QTextLine here = layout.lineForTextPosition(int(from.column));
    if (m_preferredX < 0) {
        m_preferredX = here.cursorToX(int(from.column));
    }
    const qint64 target = rowOfPos(from) + rows;
    if (target < 0 || target >= m_store.totalRows()) {
        return from; // the first row has none above, the last none below
    }
    const TextPos at = m_store.lineAtRow(target);
    const auto heldOther = layoutOf(at.line);
    const QTextLayout& other = *heldOther;
    return {at.line, other.lineAt(int(at.column)).xToCursor(m_preferredX)};
}

TextPos TsMemo::rowEdge(TextPos from, bool end) const
{
    const auto held = layoutOf(from.line);
    const QTextLayout& layout = *held;
    const QTextLine row = layout.lineForTextPosition(int(from.column));
    if (!row.isValid()) {
        return from;
    }
    if (!end) {
        return {from.line, row.textStart()};
    }
    qsizetype column = row.textStart() + row.textLength();
    const QStringView line = m_store.line(from.line);
    // A wrapped row ends before the blank it broke at.
    if (row.lineNumber() < layout.lineCount() - 1 && column > 0 && line.at(column - 1).isSpace()) {
        --column;
    }
    return {from.line, std::min(column, line.size())};
}

bool TsMemo::navigate(QKeyEvent* event)
{
    using K = QKeySequence;
    enum Go {
        NextChar,
        PreviousChar,
        NextWord,
        PreviousWord,
        NextLine,
        PreviousLine,
        StartOfLine,
        EndOfLine,
        StartOfDocument,
        EndOfDocument,
        NextPage,
        PreviousPage
    };
    struct Move {
        K::StandardKey move;
        K::StandardKey select;
        Go kind;
    };
    static const Move moves[] = {
        {K::MoveToNextChar, K::SelectNextChar, NextChar},
        {K::MoveToPreviousChar, K::SelectPreviousChar, PreviousChar},
        {K::MoveToNextWord, K::SelectNextWord, NextWord},
        {K::MoveToPreviousWord, K::SelectPreviousWord, PreviousWord},
        {K::MoveToNextLine, K::SelectNextLine, NextLine},
        {K::MoveToPreviousLine, K::SelectPreviousLine, PreviousLine},
        {K::MoveToStartOfLine, K::SelectStartOfLine, StartOfLine},
        {K::MoveToEndOfLine, K::SelectEndOfLine, EndOfLine},
        {K::MoveToStartOfDocument, K::SelectStartOfDocument, StartOfDocument},
        {K::MoveToEndOfDocument, K::SelectEndOfDocument, EndOfDocument},
        {K::MoveToNextPage, K::SelectNextPage, NextPage},
        {K::MoveToPreviousPage, K::SelectPreviousPage, PreviousPage},
    };
    for (const Move& move : moves) {
        const bool select = event->matches(move.select);
        if (!select && !event->matches(move.move)) {
            continue;
        }
        TextPos to = m_caret;
        bool keepX = false;
        switch (move.kind) {
        case NextChar:
            to = !select && hasSelection() ? selectionEnd()
                                           : nextCursorPos(m_caret, QTextLayout::SkipCharacters);
            break;
        case PreviousChar:
            to = !select && hasSelection()
                     ? selectionStart()
                     : previousCursorPos(m_caret, QTextLayout::SkipCharacters);
            break;
        case NextWord:
            to = nextCursorPos(m_caret, QTextLayout::SkipWords);
            break;
        case PreviousWord:
            to = previousCursorPos(m_caret, QTextLayout::SkipWords);
            break;
        case NextLine:
        case PreviousLine: {
            const qint64 rows = move.kind == NextLine ? 1 : -1;
            const qint64 row = rowOfPos(m_caret) + rows;
            if (row >= 0 && row < m_store.totalRows()) {
                to = verticalMove(m_caret, rows);
                keepX = true;
            } else if (select) {
                // Selecting up from the first row takes in the start, down from the last the
                // end.
                to = row < 0 ? TextPos{} : m_store.end();
            } else {
                return true; // no row to go to: caret and selection stay
            }
            break;
        }
        case StartOfLine:
        case EndOfLine:
            to = rowEdge(m_caret, move.kind == EndOfLine);
            break;
        case StartOfDocument:
            to = {0, 0};
            break;
        case EndOfDocument:
            to = m_store.end();
            break;
        case NextPage:
        case PreviousPage: {
            // A page scrolls by the rows shown and the caret keeps its place on the screen;
            // with no page left to scroll it goes to the first or the last row.
            ensureCaretVisible();
            QScrollBar* bar = verticalScrollBar();
            const int page = visibleRows();
            const int top = bar->value();
            const qint64 row = rowOfPos(m_caret);
            qint64 target = 0;
            if (move.kind == NextPage) {
                if (top + page >= m_store.totalRows()) {
                    target = m_store.totalRows() - 1;
                } else {
                    bar->setValue(top + page);
                    target = std::min(row + (bar->value() - top), m_store.totalRows() - 1);
                }
            } else if (top > 0) {
                bar->setValue(top - page);
                target = std::max<qint64>(0, row - (top - bar->value()));
            }
            if (target == row) {
                return true; // no row to go to: caret and selection stay
            }
            to = verticalMove(m_caret, target - row);
            keepX = true;
            break;
        }
        }
        moveCaret(to, select, keepX);
        if (select) {
            selectionChanged();
        }
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Keys, mouse, input methods

bool TsMemo::event(QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        // The memo's own keys win over the window's shortcuts, as in any edit control.
        auto* key = static_cast<QKeyEvent*>(event);
        const QKeySequence::StandardKey own[] = {QKeySequence::Copy,
                                                 QKeySequence::Cut,
                                                 QKeySequence::Paste,
                                                 QKeySequence::Undo,
                                                 QKeySequence::Redo,
                                                 QKeySequence::SelectAll,
                                                 QKeySequence::Delete,
                                                 QKeySequence::Backspace,
                                                 QKeySequence::DeleteEndOfWord,
                                                 QKeySequence::DeleteStartOfWord,
                                                 QKeySequence::MoveToNextWord,
                                                 QKeySequence::MoveToPreviousWord,
                                                 QKeySequence::MoveToStartOfDocument,
                                                 QKeySequence::MoveToEndOfDocument,
                                                 QKeySequence::SelectNextWord,
                                                 QKeySequence::SelectPreviousWord,
                                                 QKeySequence::SelectStartOfDocument,
                                                 QKeySequence::SelectEndOfDocument};
        // Plain keys (with Shift at most) are the memo's; Alt+Space and the like stay the
        // window's.
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        const bool plain = mods == Qt::NoModifier || mods == Qt::ShiftModifier;
        bool mine = (plain && (key->key() < Qt::Key_Escape || IsTypedText(key) ||
                               key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ||
                               key->key() == Qt::Key_Delete || key->key() == Qt::Key_Backspace ||
                               key->key() == Qt::Key_Home || key->key() == Qt::Key_End ||
                               (key->key() >= Qt::Key_Left && key->key() <= Qt::Key_Down))) ||
                    IsUndo(key) || IsRedo(key);
        for (const auto standard : own) {
            mine = mine || key->matches(standard);
        }
        if (mine) {
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void TsMemo::keyPressEvent(QKeyEvent* event)
{
    if (navigate(event)) {
        event->accept();
        return;
    }
    event->accept();
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
    } else if (event->matches(QKeySequence::Copy)) {
        copy();
    } else if (m_readOnly) {
        event->ignore();
    } else if (event->matches(QKeySequence::Cut)) {
        cut();
    } else if (event->matches(QKeySequence::Paste)) {
        paste();
    } else if (IsRedo(event)) { // before undo: Ctrl+Shift+Z
        redo();
    } else if (IsUndo(event)) {
        undo();
    } else if (event->matches(QKeySequence::DeleteEndOfWord)) {
        if (hasSelection()) {
            deleteSelection();
        } else {
            replace(m_caret, nextCursorPos(m_caret, QTextLayout::SkipWords), {}, EditKind::Other);
        }
    } else if (event->matches(QKeySequence::DeleteStartOfWord)) {
        if (hasSelection()) {
            deleteSelection();
        } else {
            replace(previousCursorPos(m_caret, QTextLayout::SkipWords), m_caret, {},
                    EditKind::Other);
        }
    } else if (event->matches(QKeySequence::Delete) || event->key() == Qt::Key_Delete) {
        if (hasSelection()) {
            deleteSelection();
        } else {
            replace(m_caret, nextCursorPos(m_caret, QTextLayout::SkipCharacters), {},
                    EditKind::Delete);
        }
    } else if (event->matches(QKeySequence::Backspace) || event->key() == Qt::Key_Backspace) {
        if (hasSelection()) {
            deleteSelection();
        } else if (m_caret.column == 0) {
            if (m_caret.line > 0) {
                replace(previousCursorPos(m_caret, QTextLayout::SkipCharacters), m_caret, {},
                        EditKind::Backspace);
            }
        } else {
            // One code unit, or both halves of a surrogate pair, as the system's memo does.
            const QStringView line = m_store.line(m_caret.line);
            qsizetype from = m_caret.column - 1;
            if (from > 0 && line.at(from).isLowSurrogate() && line.at(from - 1).isHighSurrogate()) {
                --from;
            }
            replace({m_caret.line, from}, m_caret, {}, EditKind::Backspace);
        }
    } else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Shift+Enter too: the system's memo has no other kind of line break.
        replace(selectionStart(), selectionEnd(), QStringLiteral("\n"), EditKind::Other);
    } else if (IsTypedText(event)) {
        replace(selectionStart(), selectionEnd(), event->text(), EditKind::Typing);
    } else {
        event->ignore();
    }
}

void TsMemo::mousePressEvent(QMouseEvent* event)
{
    const TextPos at = posAtPoint(event->position().toPoint());
    m_dragCandidate = false;
    if (event->button() == Qt::LeftButton) {
        if (!(event->modifiers() & Qt::ShiftModifier) && hasSelection() && selectionStart() <= at &&
            at < selectionEnd()) {
            m_dragCandidate = true; // a press on the selection may start dragging it
            m_pressPoint = event->position().toPoint();
            return;
        }
        m_selecting = true;
        moveCaret(at, (event->modifiers() & Qt::ShiftModifier) != 0);
    } else if (event->button() == Qt::MiddleButton) {
        QClipboard* clipboard = QApplication::clipboard();
        const QMimeData* mime = clipboard->mimeData(QClipboard::Selection);
        if (!m_readOnly && clipboard->supportsSelection() && mime && mime->hasText()) {
            moveCaret(at, false);
            insertFromMime(mime, at);
        }
    }
}

void TsMemo::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    if (m_dragCandidate && (event->buttons() & Qt::LeftButton)) {
        if ((point - m_pressPoint).manhattanLength() < QApplication::startDragDistance()) {
            return;
        }
        m_dragCandidate = false;
        auto* drag = new QDrag(this);
        auto* mime = new QMimeData;
        mime->setText(selectedText());
        drag->setMimeData(mime);
        const Qt::DropAction action =
            drag->exec(m_readOnly ? Qt::CopyAction : Qt::CopyAction | Qt::MoveAction,
                       m_readOnly ? Qt::CopyAction : Qt::MoveAction);
        // A move into this memo was done by the drop itself; a move elsewhere takes the text.
        if (action == Qt::MoveAction && drag->target() != this && drag->target() != viewport()) {
            deleteSelection();
        }
        return;
    }
    if (!m_selecting || !(event->buttons() & Qt::LeftButton)) {
        return;
    }
    m_lastMouse = point;
    if (point.y() < 0 || point.y() > viewport()->height()) {
        if (!m_autoScroll.isActive()) {
            m_autoScroll.start(50, this);
        }
    } else {
        m_autoScroll.stop();
    }
    moveCaret(posAtPoint(point), true);
}

void TsMemo::mouseReleaseEvent(QMouseEvent* event)
{
    m_autoScroll.stop();
    if (m_dragCandidate && event->button() == Qt::LeftButton) {
        moveCaret(posAtPoint(event->position().toPoint()), false); // a click, not a drag
    }
    m_dragCandidate = false;
    if (m_selecting) {
        m_selecting = false;
        selectionChanged();
    }
}

void TsMemo::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        selectWordAt(posAtPoint(event->position().toPoint()));
        selectionChanged();
    }
}

void TsMemo::selectWordAt(TextPos pos)
{
    const QString line = m_store.line(pos.line).toString();
    if (line.isEmpty()) {
        moveCaret(pos, false);
        return;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, line);
    finder.setPosition(int(std::min<qsizetype>(pos.column, line.size() - 1)));
    qsizetype start = finder.isAtBoundary() ? finder.position() : finder.toPreviousBoundary();
    if (start < 0) {
        start = 0;
    }
    finder.setPosition(int(start));
    qsizetype end = finder.toNextBoundary();
    if (end < 0) {
        end = line.size();
    }
    m_anchor = {pos.line, start};
    moveCaret({pos.line, end}, true);
}

void TsMemo::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_blink.timerId()) {
        m_caretShown = !m_caretShown;
        viewport()->update();
    } else if (event->timerId() == m_autoScroll.timerId()) {
        QScrollBar* bar = verticalScrollBar();
        bar->setValue(bar->value() + (m_lastMouse.y() < 0 ? -1 : 1));
        moveCaret(posAtPoint(m_lastMouse), true);
    } else {
        QAbstractScrollArea::timerEvent(event);
    }
}

void TsMemo::resetCaretBlink()
{
    m_caretShown = true;
    const int flash = QApplication::cursorFlashTime();
    if (hasFocus() && flash > 0) {
        m_blink.start(flash / 2, this);
    } else {
        m_blink.stop();
    }
}

void TsMemo::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    resetCaretBlink();
    viewport()->update();
}

void TsMemo::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    m_blink.stop();
    m_caretShown = false;
    viewport()->update();
}

void TsMemo::inputMethodEvent(QInputMethodEvent* event)
{
    if (m_readOnly) {
        event->ignore();
        return;
    }
    if (!event->commitString().isEmpty() || event->replacementLength() > 0) {
        TextPos from = selectionStart();
        TextPos to = selectionEnd();
        if (!hasSelection() && event->replacementLength() > 0) {
            const qsizetype length = m_store.line(m_caret.line).size();
            from.column =
                std::clamp<qsizetype>(m_caret.column + event->replacementStart(), 0, length);
            to.column = std::clamp<qsizetype>(from.column + event->replacementLength(), 0, length);
        }
        replace(from, to, event->commitString(), EditKind::Typing);
    }
    m_preedit = event->preeditString();
    m_preeditCursor = int(m_preedit.size());
    for (const QInputMethodEvent::Attribute& attribute : event->attributes()) {
        if (attribute.type == QInputMethodEvent::Cursor) {
            m_preeditCursor = attribute.start;
        }
    }
    viewport()->update();
    event->accept();
}

QVariant TsMemo::inputMethodQuery(Qt::InputMethodQuery query) const
{
    const QStringView line = m_store.line(m_caret.line);
    switch (query) {
    case Qt::ImEnabled:
        return !m_readOnly;
    case Qt::ImCursorRectangle:
        return caretRect().translated(viewport()->pos());
    case Qt::ImFont:
        return font();
    case Qt::ImCursorPosition:
        return int(m_caret.column);
    case Qt::ImAnchorPosition:
        return int(m_anchor.line == m_caret.line ? m_anchor.column : m_caret.column);
    case Qt::ImSurroundingText:
        return line.toString();
    case Qt::ImCurrentSelection:
        return m_anchor.line == m_caret.line ? selectedText() : QString();
    case Qt::ImTextBeforeCursor:
        return line.left(m_caret.column).toString();
    case Qt::ImTextAfterCursor:
        return line.mid(m_caret.column).toString();
    case Qt::ImHints:
        return int(Qt::ImhMultiLine);
    case Qt::ImAbsolutePosition:
        return qlonglong(cursorPosition());
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}

// ---------------------------------------------------------------------------------------------
// Drag and drop: text only; dragged files go on to the window, which opens them.

bool TsMemo::canAcceptDrag(const QMimeData* mime) const
{
    return !m_readOnly && mime && mime->hasText() && !mime->hasUrls();
}

void TsMemo::dragEnterEvent(QDragEnterEvent* event)
{
    if (!canAcceptDrag(event->mimeData())) {
        event->ignore();
        return;
    }
    m_dropping = true;
    m_dropCaret = posAtPoint(event->position().toPoint());
    event->acceptProposedAction();
    viewport()->update();
}

void TsMemo::dragMoveEvent(QDragMoveEvent* event)
{
    if (!canAcceptDrag(event->mimeData())) {
        event->ignore();
        return;
    }
    m_dropCaret = posAtPoint(event->position().toPoint());
    event->acceptProposedAction();
    viewport()->update();
}

void TsMemo::dragLeaveEvent(QDragLeaveEvent*)
{
    m_dropping = false;
    viewport()->update();
}

void TsMemo::dropEvent(QDropEvent* event)
{
    m_dropping = false;
    if (!canAcceptDrag(event->mimeData())) {
        event->ignore();
        return;
    }
    const TextPos at = posAtPoint(event->position().toPoint());
    const bool fromHere = event->source() == this;
    if (fromHere && hasSelection() && selectionStart() <= at && at <= selectionEnd()) {
        event->ignore(); // onto itself: nothing to do
        viewport()->update();
        return;
    }
    if (fromHere && event->dropAction() == Qt::MoveAction) {
        // Moving within the memo: take the text out, then put it in where it was dropped.
        const QString text = event->mimeData()->text();
        qsizetype target = m_store.offsetOf(at);
        const qsizetype start = m_store.offsetOf(selectionStart());
        const qsizetype end = m_store.offsetOf(selectionEnd());
        deleteSelection();
        if (target > end) {
            target -= end - start;
        }
        const TextPos to = m_store.posOf(target);
        moveCaret(to, false);
        replace(to, to, text, EditKind::Other);
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        insertFromMime(event->mimeData(), at);
        event->acceptProposedAction();
    }
    setFocus(Qt::MouseFocusReason);
}

// ---------------------------------------------------------------------------------------------
// The edit menu

void TsMemo::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = createContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

QMenu* TsMemo::createContextMenu()
{
    // The system's edit menu: its six commands, in the platform's (German) wording.
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("sMemoMenu"));
    const auto add = [&](const char* name, const char* text, bool enabled, auto slot) {
        QAction* action = menu->addAction(QString::fromUtf8(text), this, slot);
        action->setObjectName(QLatin1String(name));
        action->setEnabled(enabled);
    };
    const QMimeData* clip = QApplication::clipboard()->mimeData();
    add("edit-undo", "&Rückgängig", !m_readOnly && isUndoAvailable(), &TsMemo::undo);
    menu->addSeparator();
    add("edit-cut", "&Ausschneiden", !m_readOnly && hasSelection(), &TsMemo::cut);
    add("edit-copy", "&Kopieren", hasSelection(), &TsMemo::copy);
    add("edit-paste", "&Einfügen", !m_readOnly && clip && clip->hasText(), &TsMemo::paste);
    add("edit-delete", "&Löschen", !m_readOnly && hasSelection(), &TsMemo::deleteSelection);
    menu->addSeparator();
    add("select-all", "Alles &markieren", !isEmpty(), &TsMemo::selectAll);
    return menu;
}

// ---------------------------------------------------------------------------------------------
// Screen readers: the memo as editable text, offsets counting a line break as one character.

namespace detail {

class MemoAccessible : public QAccessibleWidget,
                       public QAccessibleTextInterface,
                       public QAccessibleEditableTextInterface {
public:
    explicit MemoAccessible(TsMemo* memo) : QAccessibleWidget(memo, QAccessible::EditableText) {}

    static QAccessibleInterface* Create(const QString& key, QObject* object)
    {
        auto* memo = qobject_cast<TsMemo*>(object);
        return key == QLatin1String("skin::TsMemo") && memo ? new MemoAccessible(memo) : nullptr;
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface) {
            return static_cast<QAccessibleTextInterface*>(this);
        }
        if (type == QAccessible::EditableTextInterface) {
            return static_cast<QAccessibleEditableTextInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.multiLine = true;
        state.editable = !memo()->isReadOnly();
        state.readOnly = memo()->isReadOnly();
        state.selectableText = true;
        return state;
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value) {
            return memo()->text();
        }
        return QAccessibleWidget::text(t);
    }

    void selection(int index, int* start, int* end) const override
    {
        *start = *end = 0;
        if (index == 0 && memo()->hasSelection()) {
            *start = Int(memo()->m_store.offsetOf(memo()->selectionStart()));
            *end = Int(memo()->m_store.offsetOf(memo()->selectionEnd()));
        }
    }
    int selectionCount() const override { return memo()->hasSelection() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int) override { memo()->setSelection(cursorPosition(), cursorPosition()); }
    void setSelection(int, int start, int end) override { memo()->setSelection(start, end); }
    int cursorPosition() const override { return Int(memo()->cursorPosition()); }
    void setCursorPosition(int position) override { memo()->setSelection(position, position); }
    QString text(int start, int end) const override
    {
        const LineStore& store = memo()->m_store;
        return store.text(store.posOf(start), store.posOf(end), u"\n");
    }
    int characterCount() const override { return Int(memo()->m_store.size()); }
    QRect characterRect(int offset) const override
    {
        TsMemo* m = memo();
        const TextPos saved = m->m_caret;
        m->m_caret = m->m_store.posOf(offset);
        const QRect rect = m->caretRect();
        m->m_caret = saved;
        const QPoint origin = m->viewport()->mapToGlobal(QPoint(0, 0));
        return QRect(rect.topLeft() + origin, QSize(int(m->advance(u'x')), rect.height()));
    }
    int offsetAtPoint(const QPoint& point) const override
    {
        return Int(
            memo()->m_store.offsetOf(memo()->posAtPoint(memo()->viewport()->mapFromGlobal(point))));
    }
    void scrollToSubstring(int start, int) override
    {
        TsMemo* m = memo();
        const TextPos saved = m->m_caret;
        m->m_caret = m->m_store.posOf(start);
        m->ensureCaretVisible();
        m->m_caret = saved;
    }
    QString attributes(int offset, int* start, int* end) const override
    {
        *start = *end = offset;
        return {};
    }

    // Edits by an assistive tool are the user's edits: undoable, and not while read-only.
    void deleteText(int start, int end) override { replaceText(start, end, {}); }
    void insertText(int offset, const QString& text) override { replaceText(offset, offset, text); }
    void replaceText(int start, int end, const QString& text) override
    {
        TsMemo* m = memo();
        const TextPos from = m->m_store.posOf(std::min(start, end));
        const TextPos to = m->m_store.posOf(std::max(start, end));
        m->replace(from, to, text, TsMemo::EditKind::Other);
    }

private:
    TsMemo* memo() const { return static_cast<TsMemo*>(widget()); }
    static int Int(qsizetype value)
    {
        return int(std::min<qsizetype>(value, std::numeric_limits<int>::max()));
    }
};

QAccessibleInterface* CreateMemoAccessible(const QString& key, QObject* object)
{
    return MemoAccessible::Create(key, object);
}

} // namespace detail

} // namespace skin
