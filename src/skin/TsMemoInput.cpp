// The memo's answers to the user's input: keys, the mouse, input methods, drags and drops,
// the focus and the context menu. What they do to the text and the caret is in TsMemo.cpp.
#include "skin/TsMemo.h"

#include "skin/MemoCaretMoves.h"
#include "skin/MemoEditMenu.h"
#include "skin/MemoKeys.h"
#include "skin/MemoMimeData.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDrag>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBoundaryFinder>

namespace skin {

// ---------------------------------------------------------------------------------------------
// Keys

bool TsMemo::event(QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride &&
        detail::IsMemoShortcut(static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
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
    } else if (m_readOnly || !editByKey(event)) {
        event->ignore();
    }
}

bool TsMemo::editByKey(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Cut)) {
        cut();
    } else if (event->matches(QKeySequence::Paste)) {
        paste();
    } else if (detail::IsRedo(event)) { // before undo: Ctrl+Shift+Z
        redo();
    } else if (detail::IsUndo(event)) {
        undo();
    } else if (event->matches(QKeySequence::DeleteEndOfWord)) {
        deleteByKey(true, QTextLayout::SkipWords, EditKind::Other);
    } else if (event->matches(QKeySequence::DeleteStartOfWord)) {
        deleteByKey(false, QTextLayout::SkipWords, EditKind::Other);
    } else if (event->matches(QKeySequence::Delete) || event->key() == Qt::Key_Delete) {
        deleteByKey(true, QTextLayout::SkipCharacters, EditKind::Delete);
    } else if (event->matches(QKeySequence::Backspace) || event->key() == Qt::Key_Backspace) {
        backspace();
    } else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Shift+Enter too: the system's memo has no other kind of line break.
        replace(selectionStart(), selectionEnd(), QStringLiteral("\n"), EditKind::Other);
    } else if (detail::IsTypedText(event)) {
        replace(selectionStart(), selectionEnd(), event->text(), EditKind::Typing);
    } else {
        return false;
    }
    return true;
}

void TsMemo::deleteByKey(bool forward, QTextLayout::CursorMode mode, EditKind kind)
{
    if (hasSelection()) {
        deleteSelection();
    } else if (forward) {
        replace(m_caret, detail::NextCursorPos(m_layout, m_caret, mode), {}, kind);
    } else {
        replace(detail::PreviousCursorPos(m_layout, m_caret, mode), m_caret, {}, kind);
    }
}

void TsMemo::backspace()
{
    if (hasSelection()) {
        deleteSelection();
        return;
    }
    if (m_caret.column == 0) {
        if (m_caret.line > 0) { // joins the line to the one above
            deleteByKey(false, QTextLayout::SkipCharacters, EditKind::Backspace);
        }
        return;
    }
    // One code unit, or both halves of a surrogate pair, as the system's memo does.
    const QStringView line = lines().line(m_caret.line);
    qsizetype from = m_caret.column - 1;
    if (from > 0 && line.at(from).isLowSurrogate() && line.at(from - 1).isHighSurrogate()) {
        --from;
    }
    replace({m_caret.line, from}, m_caret, {}, EditKind::Backspace);
}

// ---------------------------------------------------------------------------------------------
// The mouse

void TsMemo::mousePressEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    const TextPos at = posAtPoint(point);
    m_dragCandidate = false;
    const bool tripleClick = event->button() == Qt::LeftButton && isTripleClick(point);
    m_tripleClick.stop(); // only the press right after a double click makes one
    if (tripleClick) {
        selectLineAt(at);
        selectionChanged();
        return;
    }
    if (event->button() == Qt::LeftButton) {
        if (!(event->modifiers() & Qt::ShiftModifier) && hasSelection() && selectionStart() <= at &&
            at < selectionEnd()) {
            m_dragCandidate = true; // a press on the selection may start dragging it
            m_pressPoint = point;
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
        if ((point - m_pressPoint).manhattanLength() >= QApplication::startDragDistance()) {
            startDrag();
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
        m_doubleClickPoint = event->position().toPoint();
        m_tripleClick.start(QApplication::doubleClickInterval(), this);
    }
}

bool TsMemo::isTripleClick(QPoint point) const
{
    return m_tripleClick.isActive() &&
           (point - m_doubleClickPoint).manhattanLength() < QApplication::startDragDistance();
}

void TsMemo::selectWordAt(TextPos pos)
{
    const QString line = lines().line(pos.line).toString();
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
    } else if (event->timerId() == m_tripleClick.timerId()) {
        m_tripleClick.stop();
    } else {
        QAbstractScrollArea::timerEvent(event);
    }
}

// ---------------------------------------------------------------------------------------------
// The focus and the caret's blink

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

// ---------------------------------------------------------------------------------------------
// Input methods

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
            const qsizetype length = lines().line(m_caret.line).size();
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
    const QStringView line = lines().line(m_caret.line);
    switch (query) {
    case Qt::ImEnabled:
        return !m_readOnly;
    case Qt::ImCursorRectangle:
        return caretRectAt(m_caret).translated(viewport()->pos());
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
// Drags and drops: text only; dragged files go on to the window, which opens them.

void TsMemo::startDrag()
{
    m_dragCandidate = false;
    auto* drag = new QDrag(this);
    drag->setMimeData(new MemoMimeData(lines(), selectionStart(), selectionEnd()));
    const Qt::DropAction action =
        drag->exec(m_readOnly ? Qt::CopyAction : Qt::CopyAction | Qt::MoveAction,
                   m_readOnly ? Qt::CopyAction : Qt::MoveAction);
    // A move into this memo was done by the drop itself; a move elsewhere takes the text.
    if (action == Qt::MoveAction && drag->target() != this && drag->target() != viewport()) {
        deleteSelection();
    }
}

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
        moveSelectedText(at);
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
    QMenu* menu = detail::CreateMemoEditMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

} // namespace skin
