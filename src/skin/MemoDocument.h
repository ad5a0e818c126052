// The memo's text and the history of its edits, for undo and redo: the model that the memo's
// widget shows and edits. Knows no pixels and no keys. An edit of the whole text keeps the
// text it replaced as it was stored, not as a copy, so that deleting or typing over a list of
// millions of lines and undoing that cost microseconds. Throws std::bad_alloc, and from setText
// what the store throws; a failed call leaves text and history as they were.
#pragma once

#include "skin/LineStore.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace skin {

class MemoDocument {
public:
    // How an edit joins the one before it into one undo step: a run of typing, of Backspace
    // or of Delete is one step; any other edit is a step of its own.
    enum class EditKind { Other, Typing, Backspace, Delete };
    // What an edit did to the lines: `removedLines` lines from `firstLine` on gave way to
    // `insertedLines`; `whole`: the whole text was exchanged. `end`: where the inserted text
    // ends.
    struct Change {
        qsizetype firstLine = 0;
        qsizetype removedLines = 0;
        qsizetype insertedLines = 0;
        bool whole = false;
        TextPos end;
    };
    // An undone step: its change, and the selection as it was before the step.
    struct Undone {
        Change change;
        TextPos anchor;
        TextPos caret;
    };

    const LineStore& lines() const { return m_store; }

    // Replaces the text and forgets the history; returns the first line of each part of the
    // split (LineStore::setText).
    std::vector<qsizetype> setText(QStringView text, const LineStore::LineVisitor* visit);

    // Replaces the text from `from` to `to` by `text` (any line break in it breaks the line);
    // the selection before the edit comes back with its undo. Nothing, when that is the text
    // held there already.
    std::optional<Change> replace(TextPos from, TextPos to, const QString& text, EditKind kind,
                                  TextPos anchorBefore, TextPos caretBefore);
    std::optional<Undone> undo();
    std::optional<Change> redo();
    bool isUndoAvailable() const { return m_undone < m_steps.size(); }
    bool isRedoAvailable() const { return m_undone > 0; }
    // The next edit is a step of its own, whatever its kind (after a caret move, an undo).
    void endRun() { m_merging = false; }

    // Line breaks as the history keeps them: LF.
    static QString WithLineFeeds(const QString& text);

private:
    // One undoable edit: at `at`, `removed` gave way to `inserted` (both with LF breaks). An
    // edit of the whole text keeps instead the whole text on the other side of the step in
    // `other`: the text before it while it is done, after it while undone; its `inserted` is
    // kept only for a run of typing to join.
    struct Step {
        TextPos at;
        QString removed;
        QString inserted;
        TextPos anchorBefore;
        TextPos caretBefore;
        EditKind kind;
        std::unique_ptr<LineStore> other;
    };

    // An edit on its way into the history.
    struct Edit {
        TextPos from;
        TextPos to;
        QString inserted;
        QString removed; // not made for an edit of the whole text
        EditKind kind;
        bool whole = false;
    };
    // How an edit joins the last step, with that step's text once joined.
    struct Join {
        enum Kind { None, Typed, Backspaced, Deleted } kind = None;
        QString text;
    };
    Join planJoin(const Edit& edit) const;
    void record(Join&& join, TextPos from);
    Change exchangeWhole(LineStore& other);
    static Change ChangeOf(TextPos from, TextPos to, TextPos end);

    LineStore m_store;
    std::vector<Step> m_steps;
    size_t m_undone = 0; // steps at the end of m_steps that were undone
    bool m_merging = false;
};

} // namespace skin
