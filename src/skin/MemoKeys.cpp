#include "skin/MemoKeys.h"

#include <iterator>

namespace skin::detail {

namespace {

bool Is(const QKeyEvent* event, int key, Qt::KeyboardModifiers mods)
{
    return event->key() == key && (event->modifiers() & ~Qt::KeypadModifier) == mods;
}

} // namespace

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

bool IsUndo(const QKeyEvent* event)
{
    return event->matches(QKeySequence::Undo) || Is(event, Qt::Key_Z, Qt::ControlModifier);
}

bool IsRedo(const QKeyEvent* event)
{
    return event->matches(QKeySequence::Redo) || Is(event, Qt::Key_Y, Qt::ControlModifier) ||
           Is(event, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
}

bool IsMemoShortcut(const QKeyEvent* key)
{
    static const QKeySequence::StandardKey own[] = {QKeySequence::Copy,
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
    // Plain keys (with Shift at most) are the memo's.
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    const bool plain = mods == Qt::NoModifier || mods == Qt::ShiftModifier;
    const int k = key->key();
    if ((plain &&
         (k < Qt::Key_Escape || IsTypedText(key) || k == Qt::Key_Return || k == Qt::Key_Enter ||
          k == Qt::Key_Delete || k == Qt::Key_Backspace || k == Qt::Key_Home || k == Qt::Key_End ||
          (k >= Qt::Key_Left && k <= Qt::Key_Down))) ||
        IsUndo(key) || IsRedo(key)) {
        return true;
    }
    for (const auto standard : own) {
        if (key->matches(standard)) {
            return true;
        }
    }
    return false;
}

std::optional<CaretKey> CaretKeyOf(const QKeyEvent* event)
{
    using K = QKeySequence;
    struct Entry {
        K::StandardKey move;
        K::StandardKey select;
        CaretMove kind;
    };
    static const Entry entries[] = {
        {K::MoveToNextChar, K::SelectNextChar, CaretMove::NextChar},
        {K::MoveToPreviousChar, K::SelectPreviousChar, CaretMove::PreviousChar},
        {K::MoveToNextWord, K::SelectNextWord, CaretMove::NextWord},
        {K::MoveToPreviousWord, K::SelectPreviousWord, CaretMove::PreviousWord},
        {K::MoveToNextLine, K::SelectNextLine, CaretMove::NextLine},
        {K::MoveToPreviousLine, K::SelectPreviousLine, CaretMove::PreviousLine},
        {K::MoveToStartOfLine, K::SelectStartOfLine, CaretMove::StartOfLine},
        {K::MoveToEndOfLine, K::SelectEndOfLine, CaretMove::EndOfLine},
        {K::MoveToStartOfDocument, K::SelectStartOfDocument, CaretMove::StartOfDocument},
        {K::MoveToEndOfDocument, K::SelectEndOfDocument, CaretMove::EndOfDocument},
        {K::MoveToNextPage, K::SelectNextPage, CaretMove::NextPage},
        {K::MoveToPreviousPage, K::SelectPreviousPage, CaretMove::PreviousPage},
    };
    for (const Entry& entry : entries) {
        if (event->matches(entry.select)) {
            return CaretKey{entry.kind, true};
        }
        if (event->matches(entry.move)) {
            return CaretKey{entry.kind, false};
        }
    }
    return std::nullopt;
}

} // namespace skin::detail
