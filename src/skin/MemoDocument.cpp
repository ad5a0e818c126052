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
    Edit edit{from, to, WithLineFeeds(text), {}, kind};
    // The whole text is never copied: for the check, a text of another length differs. A key
    // of a Backspace or Delete run takes one character, which joins the run as in any text.
    edit.whole = from == TextPos{} && to == m_store.end() && from != to &&
                 kind != EditKind::Backspace && kind != EditKind::Delete;
    if (edit.whole ? m_store.holds(edit.inserted)
                   : (edit.removed = m_store.text(from, to, u"\n")) == edit.inserted) {
        return std::nullopt;
    }
    // Whatever may throw comes before the text changes: the room for the step, the joined
    // text. (After an undo no run goes on, so the step joined is never an undone one.)
    m_steps.reserve(m_steps.size() + 1);
    Join join = planJoin(edit);

    Change change;
    std::unique_ptr<LineStore> other;
    if (edit.whole) {
        other = std::make_unique<LineStore>();
        other->setText(edit.inserted);
        change = exchangeWhole(*other);
    } else {
        change = ChangeOf(from, to, m_store.replace(from, to, edit.inserted));
    }
    m_steps.erase(m_steps.end() - qsizetype(m_undone), m_steps.end()); // no redo after an edit
    m_undone = 0;
    if (join.kind != Join::None) {
        record(std::move(join), from);
    } else {
        if (edit.whole && kind != EditKind::Typing) {
            edit.inserted.clear(); // no run joins it, and its text is in `other` once undone
        }
        m_steps.push_back({from, std::move(edit.removed), std::move(edit.inserted), anchorBefore,
                           caretBefore, kind, std::move(other)});
    }
    m_merging = kind != EditKind::Other;
    return change;
}

MemoDocument::Join MemoDocument::planJoin(const Edit& edit) const
{
    // A run of typing, Backspace or Delete grows the step before; the joined texts are made
    // before the text changes, so that an edit that fails leaves the history as it was.
    const Step* last = m_steps.empty() || m_undone > 0 ? nullptr : &m_steps.back();
    if (!m_merging || !last || last->kind != edit.kind || edit.whole) {
        return {};
    }
    switch (edit.kind) {
    case EditKind::Typing:
        if (edit.removed.isEmpty() && !edit.inserted.contains(u'\n') &&
            LineStore::EndOf(last->at, last->inserted) == edit.from) {
            return {Join::Typed, last->inserted + edit.inserted};
        }
        break;
    case EditKind::Backspace:
        if (!last->other && edit.inserted.isEmpty() && last->inserted.isEmpty() &&
            edit.to == last->at) {
            return {Join::Backspaced, edit.removed + last->removed};
        }
        break;
    case EditKind::Delete:
        if (!last->other && edit.inserted.isEmpty() && last->inserted.isEmpty() &&
            edit.from == last->at) {
            return {Join::Deleted, last->removed + edit.removed};
        }
        break;
    case EditKind::Other:
        break;
    }
    return {};
}

void MemoDocument::record(Join&& join, TextPos from)
{
    Step& last = m_steps.back();
    switch (join.kind) {
    case Join::Typed:
        last.inserted = std::move(join.text);
        break;
    case Join::Backspaced:
        last.at = from;
        last.removed = std::move(join.text);
        break;
    case Join::Deleted:
        last.removed = std::move(join.text);
        break;
    case Join::None:
        break;
    }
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
