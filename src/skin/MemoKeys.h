// Which keys the memo takes and what they mean, as the platform's edit controls take them:
// the text a key types, the undo and redo keys, the caret movements, and the keys the memo
// keeps from the window's shortcuts. Pure functions of the key event; throw nothing.
#pragma once

#include <QKeyEvent>

#include <optional>

namespace skin::detail {

// Printable characters, a surrogate pair, tabs and formatting marks, never a Ctrl shortcut
// (AltGr, which some systems report as Ctrl+Alt, still types).
bool IsTypedText(const QKeyEvent* event);
bool IsUndo(const QKeyEvent* event);
bool IsRedo(const QKeyEvent* event);
// The memo's own keys win over the window's shortcuts, as in any edit control; Alt+Space and
// the like stay the window's.
bool IsMemoShortcut(const QKeyEvent* event);

enum class CaretMove {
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
struct CaretKey {
    CaretMove move;
    bool select; // with Shift: the selection grows
};
std::optional<CaretKey> CaretKeyOf(const QKeyEvent* event);

} // namespace skin::detail
