#include "skin/MemoDocument.h"

#include <cassert>
#include <utility>

namespace skin {

QString MemoDocument::WithLineFeeds(const QString& text)
{
    QString out = text;
    out.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    out.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    out.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return out;
}

std::vector<qsizetype> MemoDocument::setText(QStringView text, const LineStore::LineVisitor* visit)
{
    std::vector<qsizetype> firstLines = m_store.setText(text, visit);
    m_steps.clear();
    m_undone = 0;
    m_merging = false;
    return firstLines;
}

MemoDocument::Change MemoDocument::ChangeOf(TextPos from, TextPos to, TextPos end)
{
    return {from.line, to.line - from.line + 1, end.line - from.line + 1, false, end};
}

MemoDocument::Change MemoDocument::exchangeWhole(LineStore& other)
{
    const qsizetype removed = m_store.lineCount();
    std::swap(m_store, other);
    return {0, removed, m_store.lineCount(), true, m_store.end()};
}

std::optional<MemoDocument::Change> MemoDocument::replace(TextPos from, TextPos to,
                                                          const QString& text, EditKind kind,
                                                          TextPos anchorBefore, TextPos caretBefore)
{
    QString inserted = WithLineFeeds(text);
    // The whole text is never copied: for the check, a text of another length differs.
    const bool whole = from == TextPos{} && to == m_store.end() && from != to;
    QString removed;
    if (whole ? m_store.holds(inserted) : (removed = m_store.text(from, to, u"\n")) == inserted) {
        return std::nullopt;
    }
    m_steps.erase(m_steps.end() - qsizetype(m_undone), m_steps.end());
    m_undone = 0;
    m_steps.reserve(m_steps.size() + 1); // so that nothing throws once the text changed
    Step* last = m_steps.empty() ? nullptr : &m_steps.back();
    const bool merge = m_merging && last && last->kind == kind;

    // A run of typing, Backspace or Delete grows the step before; the joined texts are made
    // before the text changes.
    enum class Join { None, Typed, Backspaced, Deleted } join = Join::None;
    QString joined;
    if (merge && kind == EditKind::Typing && removed.isEmpty() && !whole &&
        !inserted.contains(u'\n') && LineStore::EndOf(last->at, last->inserted) == from) {
        join = Join::Typed;
        joined = last->inserted + inserted;
    } else if (merge && !last->other && kind == EditKind::Backspace && inserted.isEmpty() &&
               !whole && last->inserted.isEmpty() && to == last->at) {
        join = Join::Backspaced;
        joined = removed + last->removed;
    } else if (merge && !last->other && kind == EditKind::Delete && inserted.isEmpty() && !whole &&
               last->inserted.isEmpty() && from == last->at) {
        join = Join::Deleted;
        joined = last->removed + removed;
    }

    Change change;
    std::unique_ptr<LineStore> other;
    if (whole) {
        other = std::make_unique<LineStore>();
        other->setText(inserted);
        change = exchangeWhole(*other);
    } else {
        change = ChangeOf(from, to, m_store.replace(from, to, inserted));
    }
    switch (join) {
    case Join::Typed:
        last->inserted = std::move(joined);
        break;
    case Join::Backspaced:
        last->at = from;
        last->removed = std::move(joined);
        break;
    case Join::Deleted:
        last->removed = std::move(joined);
        break;
    case Join::None:
        if (whole && kind != EditKind::Typing) {
            inserted.clear(); // no run joins it: the text is in `other` after an undo
        }
        m_steps.push_back({from, std::move(removed), std::move(inserted), anchorBefore, caretBefore,
                           kind, std::move(other)});
        break;
    }
    m_merging = kind != EditKind::Other;
    return change;
}

std::optional<MemoDocument::Undone> MemoDocument::undo()
{
    if (!isUndoAvailable()) {
        return std::nullopt;
    }
    Step& step = m_steps[m_steps.size() - 1 - m_undone];
    const Change change =
        step.other ? exchangeWhole(*step.other)
                   : ChangeOf(step.at, LineStore::EndOf(step.at, step.inserted),
                              m_store.replace(step.at, LineStore::EndOf(step.at, step.inserted),
                                              step.removed));
    ++m_undone;
    m_merging = false;
    return Undone{change, step.anchorBefore, step.caretBefore};
}

std::optional<MemoDocument::Change> MemoDocument::redo()
{
    if (!isRedoAvailable()) {
        return std::nullopt;
    }
    Step& step = m_steps[m_steps.size() - m_undone];
    const Change change =
        step.other ? exchangeWhole(*step.other)
                   : ChangeOf(step.at, LineStore::EndOf(step.at, step.removed),
                              m_store.replace(step.at, LineStore::EndOf(step.at, step.removed),
                                              step.inserted));
    --m_undone;
    m_merging = false;
    return change;
}

} // namespace skin
