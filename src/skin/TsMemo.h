// A skinned multi-line memo with the behaviour of the system's memo: word wrap at the memo's
// width (a word longer than a line breaks anywhere), a vertical scroll bar always shown and
// none horizontal, Tab moving the focus, Ctrl+A, the edit context menu, undo and redo of the
// user's edits. Its text uses CR LF between lines; what it puts on the clipboard, into the X
// selection and into a drag uses LF, and what comes in may break lines with CR LF, LF or CR.
// Throws only std::bad_alloc, and a failed setText leaves the memo as it was.
//
// The widget over a model and a layout (as Qt's text edit over its document and layout): the
// text and its undo history live in a MemoDocument, the rows in a MemoLayout, which lays out
// only the lines shown and counts the rows of only the lines that can be wider than the memo,
// so a list of millions of addresses is filled in one split and edited in microseconds, and
// selecting, deleting or typing over all of it and undoing that take milliseconds.
// displayedLineCount() counts lines as displayed: a wrapped line once per displayed row, an
// empty last line not at all; lines the owner marks as tight (a list's entries) are set narrower
// rather than wrapped when they are only a little too wide.
#pragma once

#include "skin/LineStore.h"
#include "skin/MemoDocument.h"
#include "skin/MemoLayout.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QString>
#include <QStringView>
#include <QTextLayout>

#include <memory>
#include <optional>
#include <vector>

class QMimeData;
class QPainter;

namespace skin {

namespace detail {
class MemoAccessible;
struct CaretKey;
} // namespace detail

class TsMemo : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TsMemo(QWidget* parent = nullptr);
    ~TsMemo() override;

    // Lines separated by CR LF; a final CR LF only where the last line is followed by one.
    QString text() const;
    // Replaces the whole text as one change (CR LF, lone CR, lone LF and U+2029 all break
    // lines) and clears the undo history, also while read-only (the program sets it, not the
    // user). Setting the text the memo already holds is no change: nothing happens and false
    // is returned. When memory runs out, std::bad_alloc leaves with the memo unchanged.
    bool setText(const QString& text);
    bool isEmpty() const { return m_document.lines().isEmpty(); }
    int displayedLineCount() const;
    // Lines that `tight` picks and that are a little too wide for one row are set in narrower
    // letters instead of wrapping; `tight` is called from several threads at once. No change
    // is announced: set it before the text.
    void setTightLines(MemoLayout::TightLine tight);

    // While read-only, scrolling, selecting and copying work; the user's edits and drops do
    // not. A drag is taken only with text and without URLs, and never while read-only: any
    // other drag goes on to the parent (the window opens dropped files).
    void setReadOnly(bool readOnly);
    bool isReadOnly() const { return m_readOnly; }

    // The caret and the selection as offsets into the text, a line break counting one.
    qsizetype cursorPosition() const;
    qsizetype anchorPosition() const;
    void setSelection(qsizetype anchor, qsizetype position);
    QString selectedText() const; // lines separated by CR LF
    bool hasSelection() const { return m_anchor != m_caret; }

    // The user's commands, also behind the keys and the context menu. Edits do nothing while
    // read-only.
    void insertPlainText(const QString& text); // in place of the selection
    void undo();
    void redo();
    bool isUndoAvailable() const { return m_document.isUndoAvailable(); }
    bool isRedoAvailable() const { return m_document.isRedoAvailable(); }
    void cut();
    void copy() const;
    void paste();
    void deleteSelection();
    void selectAll();

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

signals:
    // After every change of the content, whatever its source; never without one.
    void changed();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;

private:
    friend class detail::MemoAccessible;
    using EditKind = MemoDocument::EditKind;

    const LineStore& lines() const { return m_document.lines(); }

    // The text and its changes
    void replace(TextPos from, TextPos to, const QString& text, EditKind kind);
    void showChange(const MemoDocument::Change& change);
    void moveSelectedText(TextPos to);
    void insertFromMime(const QMimeData* mime, TextPos at);

    // The caret and the selection
    void moveCaret(TextPos to, bool select, bool keepX = false);
    TextPos selectionStart() const { return std::min(m_anchor, m_caret); }
    TextPos selectionEnd() const { return std::max(m_anchor, m_caret); }
    void selectWordAt(TextPos pos);
    void selectLineAt(TextPos pos); // with its line break, as a triple click selects it
    void selectionChanged();
    bool navigate(QKeyEvent* event);
    std::optional<TextPos> caretTarget(const detail::CaretKey& key, bool& keepX);
    std::optional<TextPos> lineMoveTarget(qint64 rows, bool select, bool& keepX);
    std::optional<TextPos> pageMoveTarget(bool down);

    // Keys that edit
    bool editByKey(QKeyEvent* event);
    void deleteByKey(bool forward, QTextLayout::CursorMode mode, EditKind kind);
    void backspace();

    // Rows on the screen
    void relayout();
    int visibleRows() const;
    void updateScrollBar();
    TextPos posAtPoint(QPoint point) const;
    QRect caretRectAt(TextPos pos) const;
    void ensureVisible(TextPos pos);
    qreal paintLine(QPainter& painter, qsizetype line, qreal y) const; // its height

    // Mouse and drags
    bool isTripleClick(QPoint point) const;
    void startDrag();
    bool canAcceptDrag(const QMimeData* mime) const;
    void resetCaretBlink();

    MemoDocument m_document;
    MemoLayout m_layout{m_document.lines()};
    TextPos m_anchor;
    TextPos m_caret;
    qreal m_preferredX = -1; // for Up, Down and the pages; negative: from the caret
    bool m_readOnly = false;

    QBasicTimer m_blink;
    bool m_caretShown = false;
    QBasicTimer m_autoScroll;
    QPoint m_lastMouse;
    bool m_selecting = false;
    bool m_dragCandidate = false;
    QPoint m_pressPoint;
    QBasicTimer m_tripleClick; // runs after a double click, while a third click is one
    QPoint m_doubleClickPoint;
    TextPos m_dropCaret;
    bool m_dropping = false;
    QString m_preedit;
    int m_preeditCursor = 0;
};

} // namespace skin
