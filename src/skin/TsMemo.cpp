// The memo's text interface and the user's commands: what they do to the text, its history,
// the caret and the selection, and where each caret key takes the caret. The events that call
// them are in TsMemoInput.cpp, the rows on the screen in TsMemoView.cpp.
#include "skin/TsMemo.h"

#include "skin/MemoCaretMoves.h"
#include "skin/MemoKeys.h"
#include "skin/MemoMimeData.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QScrollBar>

#include <algorithm>
#include <limits>

namespace skin {

namespace detail {
QAccessibleInterface* CreateMemoAccessible(const QString& key, QObject* object);
}

namespace {

void TellScreenReadersTheTextChanged(QWidget* memo)
{
    if (QAccessible::isActive()) {
        QAccessibleEvent event(memo, QAccessible::TextUpdated);
        QAccessible::updateAccessibility(&event);
    }
}

} // namespace

TsMemo::TsMemo(QWidget* parent) : QAbstractScrollArea(parent)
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
    return lines().text({0, 0}, lines().end(), u"\r\n");
}

bool TsMemo::setText(const QString& text)
{
    if (lines().holds(text)) {
        return false;
    }
    m_layout.setViewportWidth(viewport()->width());
    const LineStore::LineVisitor visit = m_layout.visitor();
    std::vector<qsizetype> firstLines;
    try {
        firstLines = m_document.setText(text, &visit);
    } catch (...) {
        m_layout.textAbandoned(); // the document kept its text and its history
        throw;
    }
    m_layout.textSet(firstLines);
    m_anchor = m_caret = {};
    m_preferredX = -1;
    updateScrollBar();
    verticalScrollBar()->setValue(0);
    viewport()->update();
    emit changed();
    TellScreenReadersTheTextChanged(this);
    return true;
}

int TsMemo::displayedLineCount() const
{
    qint64 count = m_layout.totalRows();
    if (lines().line(lines().lineCount() - 1).isEmpty()) {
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
    return lines().offsetOf(m_caret);
}

qsizetype TsMemo::anchorPosition() const
{
    return lines().offsetOf(m_anchor);
}

void TsMemo::setSelection(qsizetype anchor, qsizetype position)
{
    m_anchor = lines().posOf(anchor);
    moveCaret(lines().posOf(position), true);
}

QString TsMemo::selectedText() const
{
    return lines().text(selectionStart(), selectionEnd(), u"\r\n");
}

// ---------------------------------------------------------------------------------------------
// Edits, undo and redo

void TsMemo::replace(TextPos from, TextPos to, const QString& text, EditKind kind)
{
    if (m_readOnly) {
        return;
    }
    const std::optional<MemoDocument::Change> change =
        m_document.replace(from, to, text, kind, m_anchor, m_caret);
    if (!change) {
        moveCaret(LineStore::EndOf(from, MemoDocument::WithLineFeeds(text)), false);
        return; // nothing changes
    }
    m_anchor = m_caret = change->end;
    showChange(*change);
}

void TsMemo::showChange(const MemoDocument::Change& change)
{
    m_layout.textChanged(change);
    m_preferredX = -1;
    updateScrollBar();
    ensureVisible(m_caret);
    resetCaretBlink();
    viewport()->update();
    emit changed();
    TellScreenReadersTheTextChanged(this);
}

void TsMemo::insertPlainText(const QString& text)
{
    replace(selectionStart(), selectionEnd(), text, EditKind::Other);
}

void TsMemo::undo()
{
    if (m_readOnly) {
        return;
    }
    if (const std::optional<MemoDocument::Undone> undone = m_document.undo()) {
        m_anchor = undone->anchor;
        m_caret = undone->caret;
        showChange(undone->change);
    }
}

void TsMemo::redo()
{
    if (m_readOnly) {
        return;
    }
    if (const std::optional<MemoDocument::Change> change = m_document.redo()) {
        m_anchor = m_caret = change->end;
        showChange(*change);
    }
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
        QApplication::clipboard()->setMimeData(
            new MemoMimeData(lines(), selectionStart(), selectionEnd()));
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

void TsMemo::insertFromMime(const QMimeData* mime, TextPos at)
{
    const QString text = mime->text();
    if (at != selectionStart()) {
        moveCaret(at, false);
    }
    replace(selectionStart(), selectionEnd(), text, EditKind::Other);
}

void TsMemo::moveSelectedText(TextPos to)
{
    // One edit from the selection to the place it goes, so that one undo takes it back: the
    // text in between and the selected text change places.
    const TextPos start = selectionStart();
    const TextPos end = selectionEnd();
    const QString moved = lines().text(start, end, u"\n");
    if (to > end) {
        replace(start, to, lines().text(end, to, u"\n") + moved, EditKind::Other);
    } else {
        replace(to, end, moved + lines().text(to, start, u"\n"), EditKind::Other);
        moveCaret(LineStore::EndOf(to, moved), false);
    }
}

// ---------------------------------------------------------------------------------------------
// The caret and the selection

void TsMemo::moveCaret(TextPos to, bool select, bool keepX)
{
    m_caret = to;
    if (!select) {
        m_anchor = to;
    }
    if (!keepX) {
        m_preferredX = -1;
    }
    m_document.endRun();
    ensureVisible(m_caret);
    resetCaretBlink();
    viewport()->update();
    if (QAccessible::isActive()) {
        QAccessibleTextCursorEvent event(
            this, int(std::min<qsizetype>(cursorPosition(), std::numeric_limits<int>::max())));
        QAccessible::updateAccessibility(&event);
    }
}

void TsMemo::selectAll()
{
    m_anchor = {0, 0};
    moveCaret(lines().end(), true);
    selectionChanged();
}

void TsMemo::selectLineAt(TextPos pos)
{
    m_anchor = {pos.line, 0};
    moveCaret(pos.line + 1 < lines().lineCount() ? TextPos{pos.line + 1, 0}
                                                 : TextPos{pos.line, lines().line(pos.line).size()},
              true);
}

void TsMemo::selectionChanged()
{
    // X asks for the text when a program pastes it; until then the selection is a snapshot.
    QClipboard* clipboard = QApplication::clipboard();
    if (hasSelection() && clipboard->supportsSelection()) {
        clipboard->setMimeData(new MemoMimeData(lines(), selectionStart(), selectionEnd()),
                               QClipboard::Selection);
    }
}

bool TsMemo::navigate(QKeyEvent* event)
{
    const std::optional<detail::CaretKey> key = detail::CaretKeyOf(event);
    if (!key) {
        return false;
    }
    bool keepX = false;
    const std::optional<TextPos> to = caretTarget(*key, keepX);
    if (to) {
        moveCaret(*to, key->select, keepX);
        if (key->select) {
            selectionChanged();
        }
    }
    return true;
}

std::optional<TextPos> TsMemo::caretTarget(const detail::CaretKey& key, bool& keepX)
{
    using detail::CaretMove;
    const bool collapse = !key.select && hasSelection(); // a plain Left or Right
    switch (key.move) {
    case CaretMove::NextChar:
        return collapse ? selectionEnd()
                        : detail::NextCursorPos(m_layout, m_caret, QTextLayout::SkipCharacters);
    case CaretMove::PreviousChar:
        return collapse ? selectionStart()
                        : detail::PreviousCursorPos(m_layout, m_caret, QTextLayout::SkipCharacters);
    case CaretMove::NextWord:
        return detail::NextCursorPos(m_layout, m_caret, QTextLayout::SkipWords);
    case CaretMove::PreviousWord:
        return detail::PreviousCursorPos(m_layout, m_caret, QTextLayout::SkipWords);
    case CaretMove::NextLine:
    case CaretMove::PreviousLine:
        return lineMoveTarget(key.move == CaretMove::NextLine ? 1 : -1, key.select, keepX);
    case CaretMove::StartOfLine:
    case CaretMove::EndOfLine:
        return detail::RowEdge(m_layout, m_caret, key.move == CaretMove::EndOfLine);
    case CaretMove::StartOfDocument:
        return TextPos{};
    case CaretMove::EndOfDocument:
        return lines().end();
    case CaretMove::NextPage:
    case CaretMove::PreviousPage:
        keepX = true;
        return pageMoveTarget(key.move == CaretMove::NextPage);
    }
    return std::nullopt;
}

std::optional<TextPos> TsMemo::lineMoveTarget(qint64 rows, bool select, bool& keepX)
{
    const qint64 row = m_layout.rowOf(m_caret) + rows;
    if (row >= 0 && row < m_layout.totalRows()) {
        keepX = true;
        return detail::VerticalMove(m_layout, m_caret, rows, m_preferredX);
    }
    if (select) {
        // Selecting up from the first row takes in the start, down from the last the end.
        return row < 0 ? TextPos{} : lines().end();
    }
    return std::nullopt; // no row to go to: caret and selection stay
}

std::optional<TextPos> TsMemo::pageMoveTarget(bool down)
{
    // A page scrolls by the rows shown and the caret keeps its place on the screen; with no
    // page left to scroll it goes to the first or the last row.
    ensureVisible(m_caret);
    QScrollBar* bar = verticalScrollBar();
    const int page = visibleRows();
    const int top = bar->value();
    const qint64 total = m_layout.totalRows();
    const qint64 row = m_layout.rowOf(m_caret);
    qint64 target = 0;
    if (down) {
        if (top + page >= total) {
            target = total - 1;
        } else {
            bar->setValue(top + page);
            target = std::min(row + (bar->value() - top), total - 1);
        }
    } else if (top > 0) {
        bar->setValue(top - page);
        target = std::max<qint64>(0, row - (top - bar->value()));
    }
    if (target == row) {
        return std::nullopt; // no row to go to: caret and selection stay
    }
    return detail::VerticalMove(m_layout, m_caret, target - row, m_preferredX);
}

} // namespace skin
