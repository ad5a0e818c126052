// Screen readers: the memo as editable text, offsets counting a line break as one character.
// Edits by an assistive tool are the user's edits: undoable, and not while read-only.
#include "skin/TsMemo.h"

#include <QAccessibleWidget>

#include <algorithm>
#include <limits>

namespace skin {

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
            *start = Int(memo()->lines().offsetOf(memo()->selectionStart()));
            *end = Int(memo()->lines().offsetOf(memo()->selectionEnd()));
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
        const LineStore& store = memo()->lines();
        return store.text(store.posOf(start), store.posOf(end), u"\n");
    }
    int characterCount() const override { return Int(memo()->lines().size()); }
    QRect characterRect(int offset) const override
    {
        const TsMemo* m = memo();
        const QRect rect = m->caretRectAt(m->lines().posOf(offset));
        const QPoint origin = m->viewport()->mapToGlobal(QPoint(0, 0));
        return QRect(rect.topLeft() + origin, QSize(int(m->m_layout.advance(u'x')), rect.height()));
    }
    int offsetAtPoint(const QPoint& point) const override
    {
        return Int(
            memo()->lines().offsetOf(memo()->posAtPoint(memo()->viewport()->mapFromGlobal(point))));
    }
    void scrollToSubstring(int start, int) override
    {
        TsMemo* m = memo();
        m->ensureVisible(m->lines().posOf(start));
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
        const TextPos from = m->lines().posOf(std::min(start, end));
        const TextPos to = m->lines().posOf(std::max(start, end));
        m->replace(from, to, text, MemoDocument::EditKind::Other);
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
