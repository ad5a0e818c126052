// A skinned multi-line memo with the behaviour of the system's memo: word wrap at the memo's
// width (a word longer than a line breaks anywhere), a vertical scroll bar always shown and
// none horizontal, Tab moving the focus, Ctrl+A, the edit context menu, undo and redo of the
// user's edits. Its text uses CR LF between lines. Throws only std::bad_alloc.
//
// The text lives in a LineStore, not a text document: only the lines shown are laid out and
// painted, and only lines that can be wider than the memo are laid out to count their rows, so
// a list of millions of addresses is filled in one split and edited in microseconds.
// displayedLineCount() counts lines as displayed: a wrapped line once per displayed row, an
// empty last line not at all.
#pragma once

#include "skin/LineStore.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QString>
#include <QStringView>
#include <QTextLayout>

#include <memory>
#include <vector>

class QMenu;
class QMimeData;

namespace skin {

namespace detail {
class MemoAccessible;
}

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
    // is returned.
    bool setText(const QString& text);
    bool isEmpty() const { return m_store.isEmpty(); }
    int displayedLineCount() const;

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
    bool isUndoAvailable() const { return m_undone < m_steps.size(); }
    bool isRedoAvailable() const { return m_undone > 0; }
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

private:
    friend class detail::MemoAccessible;

    enum class EditKind { Other, Typing, Backspace, Delete };
    // One undoable edit: at `at`, `removed` gave way to `inserted` (both with LF breaks).
    struct Step {
        TextPos at;
        QString removed;
        QString inserted;
        TextPos anchorBefore;
        TextPos caretBefore;
        EditKind kind;
    };

    // Layout
    qreal wrapWidth() const;
    std::shared_ptr<const QTextLayout> layoutOf(qsizetype line,
                                                const QString* preedit = nullptr) const;
    std::shared_ptr<const QTextLayout> layoutOfText(QStringView text, qreal width,
                                                    const QString* preedit) const;
    int quickRows(QStringView line) const;
    int rowsOf(QStringView line) const;
    void resolveRows() const;
    void relayout();
    qreal advance(char16_t ch) const;
    int visibleRows() const;
    void updateScrollBar();
    qint64 rowOfPos(TextPos pos) const;
    TextPos posAtPoint(QPoint point) const;
    QRect caretRect() const;
    void ensureCaretVisible();

    // Editing
    void replace(TextPos from, TextPos to, const QString& text, EditKind kind);
    void apply(TextPos from, TextPos to, const QString& text);
    void moveCaret(TextPos to, bool select, bool keepX = false);
    TextPos selectionStart() const { return std::min(m_anchor, m_caret); }
    TextPos selectionEnd() const { return std::max(m_anchor, m_caret); }
    TextPos nextCursorPos(TextPos pos, QTextLayout::CursorMode mode) const;
    TextPos previousCursorPos(TextPos pos, QTextLayout::CursorMode mode) const;
    TextPos verticalMove(TextPos from, qint64 rows); // keeps the caret's x for the next one
    TextPos rowEdge(TextPos from, bool end) const;
    void selectWordAt(TextPos pos);
    bool navigate(QKeyEvent* event);
    void insertFromMime(const QMimeData* mime, TextPos at);
    void selectionChanged();
    bool canAcceptDrag(const QMimeData* mime) const;
    void resetCaretBlink();
    QMenu* createContextMenu();

    LineStore m_store;
    TextPos m_anchor;
    TextPos m_caret;
    qreal m_preferredX = -1; // for Up, Down and the pages; negative: from the caret
    bool m_readOnly = false;

    std::vector<Step> m_steps;
    size_t m_undone = 0; // steps at the end of m_steps that were undone
    bool m_merging = false;

    struct KeptLayout {
        QString text;
        qreal width;
        std::shared_ptr<QTextLayout> layout;
    };
    static constexpr size_t kKeptLayouts = 8;
    mutable std::vector<KeptLayout> m_keptLayouts; // of long lines, the latest few
    mutable size_t m_nextKept = 0;
    mutable qreal m_countedWidth = -1;
    mutable std::vector<float> m_advances; // per code unit, negative until measured
    qreal m_rowHeight = 1;

    QBasicTimer m_blink;
    bool m_caretShown = false;
    QBasicTimer m_autoScroll;
    QPoint m_lastMouse;
    bool m_selecting = false;
    bool m_dragCandidate = false;
    QPoint m_pressPoint;
    TextPos m_dropCaret;
    bool m_dropping = false;
    QString m_preedit;
    int m_preeditCursor = 0;
};

} // namespace skin
