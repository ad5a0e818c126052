// The memo on its own: random edits against the previous memo (a QPlainTextEdit at the same
// width and font), undo and redo, the displayed-line count against the previous memo's
// layout, the characters it keeps or breaks at, the change signal, read-only, drops, mouse,
// input methods and the text it gives screen readers.
#include "MemoReference.h"

#include "parallel/Workers.h"
#include "skin/LineStore.h"
#include "skin/TsMemo.h"
#include "skin/TsSkinManager.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <functional>
#include <memory>
#include <new>
#include <system_error>

using testing_support::LaidOutLines;
using testing_support::ReferenceLines;
using testing_support::ReferenceMemo;

namespace {

// The memo's text as the previous memo's document holds it: LF for a line break.
QString Raw(const skin::TsMemo& memo)
{
    // The memo hands out CR LF but counts a line break as one position. With the pair folded to
    // LF, an index into this string is also a caret position, so "a\r\nb" becomes three characters
    // and b is at 2.
    return memo.text().replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

// Reads toRawText because toPlainText would turn no-break spaces into blanks and line separators
// into LF, hiding differences in those characters. The raw text ends paragraphs with U+2029, which
// is mapped to the LF the other overload gives.
QString Raw(const QPlainTextEdit& edit)
{
    return edit.document()->toRawText().replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
}

// For keys that act through their key code, such as Return, Backspace or Ctrl+Z. Printable text
// goes through Type or TypeUnit, which send the text itself and no key code.
void Key(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers mods = {})
{
    QTest::keyClick(widget, key, mods);
}

// The width is that of the whole widget, scroll bar and frame included, so callers hand
// memo->viewport()->width() to the reference and not this value. The memo is shown because a
// widget that is still hidden gets its final viewport size late, and wrapping depends on that
// size.
std::unique_ptr<skin::TsMemo> MakeMemo(int width = 209, int height = 354)
{
    auto memo = std::make_unique<skin::TsMemo>();
    memo->resize(width, height);
    memo->show();
    return memo;
}

// A key with its text, as a keyboard sends it.
void Type(QWidget* widget, const QString& text)
{
    // Goes by UTF-16 unit, so a character outside the basic plane would arrive as two presses with
    // half a pair each; TypeUnit is there for those. LF is sent as Return: "ab\n" gives three key
    // presses.
    for (const QChar ch : text) {
        if (ch == u'\n') {
            Key(widget, Qt::Key_Return);
        } else {
            // Key code 0 leaves the text as the one thing the widget can go by. sendEvent delivers
            // before it returns, so an event on the stack lives long enough.
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(widget, &press);
        }
    }
}

// Sends the whole text in one key press, as a keyboard does for an emoji made of two UTF-16 units.
// The random tests also use it for single characters, a tab included: with no Key_Tab code the tab
// is text and does not move the focus.
void TypeUnit(QWidget* widget, const QString& text)
{
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &press);
}

// Numbered lines, each followed by CR LF, until the text is large enough to be split on several
// threads.
QString LargeList(int* lines)
{
    // The loop runs until the text holds at least 1,049,576 UTF-16 units. It starts
    // "0\r\n1\r\n2\r\n", and as it ends with a break, the empty last line is not counted and the
    // number of breaks equals the displayed line count. The numbers are short enough for one row
    // apiece. The pointer must not be null.
    QString text;
    int count = 0;
    while (text.size() < (1 << 20) + 1000) {
        text += QString::number(count++) + QLatin1String("\r\n");
    }
    *lines = count;
    return text;
}

// The line store's thread seam, set for one test and cleared after it whatever happens.
class ThreadSeam {
public:
    // The seam holds two hooks: the first is called when a thread is asked for, the second in a
    // worker. Either may be left empty, and either may throw to imitate a failure.
    explicit ThreadSeam(skin::LineStore::ThreadSeamForTests seam)
    {
        skin::LineStore::SetThreadSeamForTests(std::move(seam));
    }
    // Puts back an empty seam, not the one set before, so two of these must not overlap: the end
    // of the inner one would also switch off the outer one.
    ~ThreadSeam() { skin::LineStore::SetThreadSeamForTests({}); }
    // A copy would clear the shared seam when it is destroyed, while the first object still counts
    // on it.
    ThreadSeam(const ThreadSeam&) = delete;
    ThreadSeam& operator=(const ThreadSeam&) = delete;
};

// OnLine relies on the memo drawing its rows one font line spacing apart; if the memo's row height
// changes, this has to follow, or the clicks land on the wrong line.
int RowHeight(const skin::TsMemo& memo)
{
    return QFontMetrics(memo.font()).lineSpacing();
}

// The middle of a line's first row, at x.
QPoint OnLine(const skin::TsMemo& memo, int line, int x)
{
    return {x, 4 + line * RowHeight(memo) + RowHeight(memo) / 2};
}

} // namespace

// Qt Test runs the private slots one after another; a slot named with _data fills the table for
// the test of the same name. Tests build their own memos, but the clipboard and the application's
// font and skin are shared, so a test that depends on the clipboard sets or clears it first.
class TestMemo : public QObject {
    Q_OBJECT

private slots:
    // Random edits, caret moves and selections through the keyboard and the clipboard give
    // the previous memo's text and caret after every step. Page Up and Down stay out: the
    // previous memo scrolled by pixels and blocks, this one by rows, so where a page ends
    // differs.
    void editsMatchThePreviousMemo_data()
    {
        QTest::addColumn<quint32>("seed");
        // The seeds are fixed, so a failing run can be repeated exactly. As every seed is a row of
        // its own, one can be run alone by giving its row name after the test name on the command
        // line.
        for (const quint32 seed : {1U, 2U, 3U, 4U, 5U, 6U}) {
            QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << seed;
        }
    }

    void editsMatchThePreviousMemo()
    {
        QFETCH(quint32, seed);
        auto memo = MakeMemo();
        // The reference takes the memo's font and viewport width because Up, Down, Home and End go
        // by displayed rows: if the two wrapped at different places, the carets would part even
        // with equal texts.
        auto reference = ReferenceMemo(memo->font(), memo->viewport()->width());
        // Every choice below comes from this generator, first the kind of step and then the
        // details. Adding an entry to a list or another draw therefore changes the whole sequence
        // a seed stands for.
        QRandomGenerator random(seed);
        // Letters of different widths, blanks, a tab and a dot, so that wrapping and word moves
        // meet varied boundaries.
        const QStringList typed = {QStringLiteral("1"),  QStringLiteral("."),
                                   QStringLiteral(" "),  QStringLiteral("a"),
                                   QStringLiteral("Z"),  QStringLiteral("-"),
                                   QStringLiteral("\t"), QString::fromUtf16(u"\u00e9"),
                                   QStringLiteral("W"),  QStringLiteral("0")};
        // Between them these bring in a break at the end, an empty line, a run of 70 letters with
        // no place to break, CR LF, words that wrap, a surrogate pair and a lone CR.
        const QStringList pasted = {
            QStringLiteral("10.20.30.40\n"),
            QStringLiteral("a b\nc d\n\n"),
            QStringLiteral("x").repeated(70),
            QStringLiteral("1.2.3.4\r\n5.6.7.8"),
            QStringLiteral("one two three four five six seven eight nine ten eleven"),
            QString::fromUtf16(u"\U0001F600 smile"),
            QStringLiteral("\r")};
        struct Move {
            Qt::Key key;
            Qt::KeyboardModifiers mods;
        };
        // The last three entries are not moves: Ctrl+Backspace and Ctrl+Delete remove text and
        // Ctrl+A selects all of it. They show up in the log as "move" too, with their key and
        // modifier numbers.
        const Move moves[] = {
            {Qt::Key_Left, {}},
            {Qt::Key_Right, {}},
            {Qt::Key_Up, {}},
            {Qt::Key_Down, {}},
            {Qt::Key_Home, {}},
            {Qt::Key_End, {}},
            {Qt::Key_Left, Qt::ControlModifier},
            {Qt::Key_Right, Qt::ControlModifier},
            {Qt::Key_Home, Qt::ControlModifier},
            {Qt::Key_End, Qt::ControlModifier},
            {Qt::Key_Left, Qt::ShiftModifier},
            {Qt::Key_Right, Qt::ShiftModifier},
            {Qt::Key_Up, Qt::ShiftModifier},
            {Qt::Key_Down, Qt::ShiftModifier},
            {Qt::Key_Home, Qt::ShiftModifier},
            {Qt::Key_End, Qt::ShiftModifier},
            {Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier},
            {Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier},
            {Qt::Key_Home, Qt::ControlModifier | Qt::ShiftModifier},
            {Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier},
            {Qt::Key_Backspace, Qt::ControlModifier},
            {Qt::Key_Delete, Qt::ControlModifier},
            {Qt::Key_A, Qt::ControlModifier},
        };
        QStringList log;
        // A fixed number of steps keeps CI's time bounded; VELMORA_MEMO_STEPS runs longer.
        const int steps = qEnvironmentVariableIntValue("VELMORA_MEMO_STEPS") > 0
                              ? qEnvironmentVariableIntValue("VELMORA_MEMO_STEPS")
                              : 2000;
        for (int step = 0; step < steps; ++step) {
            // Out of 20 equal chances, 7 type, 1 presses Enter, 2 Backspace, 1 Delete, 6 draw from
            // the moves, 1 cuts and 2 paste. In 2000 steps that is about 700 typed characters and
            // 200 pastes, so the text grows despite the cuts.
            const quint32 kind = random.bounded(20U);
            std::function<void(QWidget*)> action;
            QString name;
            if (kind < 7) {
                const QString text = typed[int(random.bounded(qsizetype(typed.size())))];
                name = QStringLiteral("type ") + text;
                // Captured by value, with the draw already made: the same action object runs on
                // both widgets, and a draw inside it would give them different input.
                action = [text](QWidget* w) { TypeUnit(w, text); };
            } else if (kind < 8) {
                name = QStringLiteral("Enter");
                action = [](QWidget* w) { Key(w, Qt::Key_Return); };
            } else if (kind < 10) {
                name = QStringLiteral("Backspace");
                action = [](QWidget* w) { Key(w, Qt::Key_Backspace); };
            } else if (kind < 11) {
                name = QStringLiteral("Delete");
                action = [](QWidget* w) { Key(w, Qt::Key_Delete); };
            } else if (kind < 17) {
                const Move move = moves[random.bounded(quint32(std::size(moves)))];
                name = QStringLiteral("move %1/%2").arg(move.key).arg(int(move.mods));
                action = [move](QWidget* w) { Key(w, move.key, move.mods); };
            } else if (kind < 18) {
                name = QStringLiteral("cut");
                action = [](QWidget* w) { Key(w, Qt::Key_X, Qt::ControlModifier); };
            } else {
                const QString text = pasted[int(random.bounded(qsizetype(pasted.size())))];
                name = QStringLiteral("paste ") + text;
                action = [text](QWidget* w) {
                    // Set anew within the action, right before the paste, because an earlier cut
                    // by either widget may have replaced what the clipboard held.
                    QApplication::clipboard()->setText(text);
                    Key(w, Qt::Key_V, Qt::ControlModifier);
                };
            }
            log << name;
            action(memo.get());
            action(reference.get());
            // Taken after both actions ran, since textCursor() returns a copy that would not
            // follow later edits.
            const QTextCursor cursor = reference->textCursor();
            // The anchor is compared along with the caret, so a selection that differs is caught
            // at the step that made it, not when a later edit happens to replace it.
            if (Raw(*memo) != Raw(*reference) || memo->cursorPosition() != cursor.position() ||
                memo->anchorPosition() != cursor.anchor()) {
                const QString mine = Raw(*memo);
                const QString theirs = Raw(*reference);
                // Finds the first character that differs. When the texts are equal and just the
                // caret or anchor is off, this runs to the end of the text, and the carets in the
                // message tell the difference.
                qsizetype at = 0;
                while (at < mine.size() && at < theirs.size() && mine[at] == theirs[at]) {
                    ++at;
                }
                // Shows up to 20 characters before the difference and 40 in all: a difference at
                // 35 prints characters 15 to 54, one at 5 starts at 0.
                const qsizetype from = std::max<qsizetype>(0, at - 20);
                QFAIL(qPrintable(QStringLiteral("step %1 (%2): texts differ at %3: memo '%4' "
                                                "caret %5/%6, previous memo '%7' caret %8/%9; "
                                                "before: %10")
                                     .arg(step)
                                     .arg(name)
                                     .arg(at)
                                     .arg(mine.mid(from, 40))
                                     .arg(memo->anchorPosition())
                                     .arg(memo->cursorPosition())
                                     .arg(theirs.mid(from, 40))
                                     .arg(cursor.anchor())
                                     .arg(cursor.position())
                                     .arg(log.mid(std::max<qsizetype>(0, log.size() - 6))
                                              .join(QStringLiteral(" | ")))));
            }
            // True at steps 99, 199 and so on, 20 times in a run of 2000. Counting lays out every
            // block of the reference, too slow to do after each step.
            if (step % 100 == 99) {
                QCOMPARE(memo->displayedLineCount(), LaidOutLines(*reference));
            }
        }
    }

    // Each command undone gives the text before it, redone the text after it, by every key.
    void undoAndRedo()
    {
        // One command to undo and redo. Texts are written with LF, and anchor and position count a
        // break as one character, as the memo does; equal values mean a caret with no selection.
        struct Case {
            const char* name;
            const char* before;
            int anchor;
            int position;
            std::function<void(QWidget*)> act;
            const char* after;
        };
        const Case cases[] = {
            {"a typing run is one step", "1.2", 3, 3, [](QWidget* w) { Type(w, ".3.4"); },
             "1.2.3.4"},
            {"Enter", "1.2.3.45.6.7.8", 7, 7, [](QWidget* w) { Key(w, Qt::Key_Return); },
             "1.2.3.4\n5.6.7.8"},
            {"a Backspace run", "1.2.3.4\n5.6.7.8", 9, 9,
             [](QWidget* w) {
                 // The caret is between "5" and the dot after it. Four presses take the "5", the
                 // break, the "4" and the dot before it, so the run crosses from one line into the
                 // line above and must still be one step.
                 for (int i = 0; i < 4; ++i) {
                     Key(w, Qt::Key_Backspace);
                 }
             },
             "1.2.3.6.7.8"},
            {"a Delete run", "1.2.3.4\n5.6.7.8", 6, 6,
             [](QWidget* w) {
                 // From 6, three presses take the "4", the break and the "5", joining the lines
                 // midway through the run.
                 for (int i = 0; i < 3; ++i) {
                     Key(w, Qt::Key_Delete);
                 }
             },
             "1.2.3..6.7.8"},
            {"a Backspace run that empties the memo", "12", 2, 2,
             [](QWidget* w) {
                 // The second press leaves no text at all, and still one undo has to bring back
                 // both characters.
                 Key(w, Qt::Key_Backspace);
                 Key(w, Qt::Key_Backspace);
             },
             ""},
            {"a Delete run that empties the memo", "12", 0, 0,
             [](QWidget* w) {
                 Key(w, Qt::Key_Delete);
                 Key(w, Qt::Key_Delete);
             },
             ""},
            {"typing over everything", "1.2.3.4\n5.6.7.8", 0, 15, [](QWidget* w) { Type(w, "99"); },
             "99"},
            {"typing over a selection", "1.2.3.4\n5.6.7.8", 2, 10,
             [](QWidget* w) { Type(w, "99"); }, "1.996.7.8"},
            {"cut", "1.2.3.4\n5.6.7.8\n", 0, 8,
             [](QWidget* w) { Key(w, Qt::Key_X, Qt::ControlModifier); }, "5.6.7.8\n"},
            {"paste of several lines", "1.2.3.4", 7, 7,
             [](QWidget* w) {
                 QApplication::clipboard()->setText(QStringLiteral("\r\n5.6.7.8\r\n9.9.9.9"));
                 Key(w, Qt::Key_V, Qt::ControlModifier);
             },
             "1.2.3.4\n5.6.7.8\n9.9.9.9"},
            {"Ctrl+Backspace", "one two", 7, 7,
             [](QWidget* w) { Key(w, Qt::Key_Backspace, Qt::ControlModifier); }, "one "},
            {"the context menu's delete", "1.2.3.4", 0, 4,
             [](QWidget* w) { static_cast<skin::TsMemo*>(w)->deleteSelection(); }, "3.4"},
        };
        for (const Case& c : cases) {
            const QString before = QString::fromUtf8(c.before);
            const QString after = QString::fromUtf8(c.after);
            // Undo by Ctrl+Z, redo by Ctrl+Y and by Ctrl+Shift+Z.
            for (const auto redo : {Qt::Key_Y, Qt::Key_Z}) {
                // A fresh memo for each redo key, so that what the first round left in the history
                // cannot help or hide anything in the second.
                auto memo = MakeMemo();
                // Setting the text leaves an empty history, which makes the command below the
                // first step there is; the check for no further undo at the end depends on that.
                memo->setText(before);
                memo->setSelection(c.anchor, c.position);
                QSignalSpy changes(memo.get(), &skin::TsMemo::changed);
                c.act(memo.get());
                QVERIFY2(Raw(*memo) == after, c.name);
                Key(memo.get(), Qt::Key_Z, Qt::ControlModifier);
                QVERIFY2(Raw(*memo) == before, c.name);
                // Ctrl+Y for the first round, Ctrl+Shift+Z for the second.
                const Qt::KeyboardModifiers mods = redo == Qt::Key_Y
                                                       ? Qt::ControlModifier
                                                       : Qt::ControlModifier | Qt::ShiftModifier;
                Key(memo.get(), redo, mods);
                QVERIFY2(Raw(*memo) == after, c.name);
                Key(memo.get(), Qt::Key_Z, Qt::ControlModifier);
                QVERIFY2(Raw(*memo) == before, c.name);
                QVERIFY2(!memo->isUndoAvailable(), c.name); // one step, and nothing earlier
                // The rows have to be counted again for the restored text. Comparing with a fresh
                // layout shows a count that was kept from the edited text.
                QVERIFY2(memo->displayedLineCount() ==
                             ReferenceLines(memo->text(), memo->font(), memo->viewport()->width()),
                         c.name);
            }
        }
    }

    // After random edits (runs of typing and deleting, pastes, cuts, edits of the whole text),
    // undo goes back through earlier texts, in order, to the first, and redo forwards again
    // to the last: the history never skips back and forth or loses a step.
    void undoingEverythingRetracesTheEdits()
    {
        for (const quint32 seed : {11U, 12U, 13U}) {
            QRandomGenerator random(seed);
            auto memo = MakeMemo();
            memo->setText(QStringLiteral("1.2.3.4\r\n5.6.7.8"));
            // Collects the text after every step that changed it, starting with the loaded one.
            // Neighbouring entries differ, but the same text may come back further on.
            QStringList texts = {memo->text()};
            const Qt::Key moves[] = {Qt::Key_Left, Qt::Key_Right, Qt::Key_Up,
                                     Qt::Key_Down, Qt::Key_Home,  Qt::Key_End};
            for (int step = 0; step < 400; ++step) {
                // Out of 12 chances, 4 type a digit, 2 move the caret with or without Shift, and
                // Enter, Backspace, Delete, select all, cut and paste have one each. Moves in
                // between end typing runs, so steps of many sizes arise.
                const quint32 kind = random.bounded(12U);
                if (kind < 4) {
                    TypeUnit(memo.get(), QString(QChar(u'0' + random.bounded(10U))));
                } else if (kind < 5) {
                    Key(memo.get(), Qt::Key_Return);
                } else if (kind < 6) {
                    Key(memo.get(), Qt::Key_Backspace);
                } else if (kind < 7) {
                    Key(memo.get(), Qt::Key_Delete);
                } else if (kind < 9) {
                    Key(memo.get(), moves[random.bounded(quint32(std::size(moves)))],
                        random.bounded(2U) ? Qt::ShiftModifier : Qt::NoModifier);
                } else if (kind < 10) {
                    Key(memo.get(), Qt::Key_A, Qt::ControlModifier);
                } else if (kind < 11) {
                    Key(memo.get(), Qt::Key_X, Qt::ControlModifier);
                } else {
                    QApplication::clipboard()->setText(QStringLiteral("9.9.9.9\r\n"));
                    Key(memo.get(), Qt::Key_V, Qt::ControlModifier);
                }
                // Moves, selecting, and deleting at either end of the text leave it as it was;
                // adding those would put equal neighbours in the list.
                if (memo->text() != texts.back()) {
                    texts << memo->text();
                }
            }
            const QString last = memo->text();
            // Index of the entry the memo currently shows; it has to fall with each undo.
            qsizetype at = texts.size() - 1;
            while (memo->isUndoAvailable()) {
                memo->undo();
                // One undo may pass several entries, as a typing run is one step: after "", "1",
                // "12" it goes from index 2 straight to 0. The search starts just below the
                // current entry and takes the nearest match, so the order is checked without
                // knowing where the steps end.
                const qsizetype found = texts.lastIndexOf(memo->text(), at - 1);
                // The second condition matters once the index is 0: the search then starts at -1,
                // which Qt reads as the last element, and it could find an entry further on in the
                // list.
                QVERIFY2(found >= 0 && found < at, qPrintable(QStringLiteral("seed %1").arg(seed)));
                at = found;
            }
            QCOMPARE(memo->text(), texts.first());
            // Ends when nothing is left to redo; the text must then be the one the random edits
            // ended with, and its count that of a fresh layout.
            while (memo->isRedoAvailable()) {
                memo->redo();
            }
            QCOMPARE(memo->text(), last);
            QCOMPARE(memo->displayedLineCount(),
                     ReferenceLines(last, memo->font(), memo->viewport()->width()));
        }
    }

    void undoGoesBackStepByStepAndANewEditDropsTheRedo()
    {
        auto memo = MakeMemo();
        // Makes three steps: the typing before the break, the Enter, and the typing after it.
        Type(memo.get(), QStringLiteral("1.2.3.4\n5.6"));
        Key(memo.get(), Qt::Key_Left); // a caret move ends the typing run
        Type(memo.get(), QStringLiteral("x"));
        QCOMPARE(Raw(*memo), QStringLiteral("1.2.3.4\n5.x6"));
        // The four texts that undo must pass: without the "x", without "5.6", without the Enter,
        // and empty.
        const QStringList back = {QStringLiteral("1.2.3.4\n5.6"), QStringLiteral("1.2.3.4\n"),
                                  QStringLiteral("1.2.3.4"), QString()};
        for (const QString& text : back) {
            memo->undo();
            QCOMPARE(Raw(*memo), text);
        }
        memo->undo(); // nothing left: no change
        QCOMPARE(Raw(*memo), QString());
        // Two of the four undone steps come back, the first line and the Enter. The two still
        // waiting, "5.6" and the "x", are what the next typed character has to drop.
        memo->redo();
        memo->redo();
        QCOMPARE(Raw(*memo), QStringLiteral("1.2.3.4\n"));
        Type(memo.get(), QStringLiteral("9"));
        QVERIFY(!memo->isRedoAvailable());
        QCOMPARE(Raw(*memo), QStringLiteral("1.2.3.4\n9"));
    }

    void settingTheTextClearsTheHistory()
    {
        auto memo = MakeMemo();
        Type(memo.get(), QStringLiteral("typed"));
        QVERIFY(memo->isUndoAvailable());
        // Loading a text is not itself a step that can be undone: Ctrl+Z afterwards neither brings
        // back "typed" nor empties the memo.
        memo->setText(QStringLiteral("1.2.3.4\r\n"));
        QVERIFY(!memo->isUndoAvailable());
        Key(memo.get(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(memo->text(), QStringLiteral("1.2.3.4\r\n"));
    }

    // The count at the memo's width equals the previous memo's layout of the same text.
    void countMatchesThePreviousMemosLayout_data()
    {
        QTest::addColumn<QString>("text");
        // Sixty characters with no blank, wider than a row at the default width, so the wrap has
        // to fall inside the word.
        const QString sixty = QStringLiteral("123456789.").repeated(6);
        QTest::newRow("empty") << QString();
        QTest::newRow("addresses") << QStringLiteral("1.2.3.4\r\n255.255.255.255\r\n10.0.0.1\r\n");
        // An empty last line is not counted: one break alone gives 1, and the next row, an address
        // followed by two breaks, gives 2.
        QTest::newRow("only a break") << QStringLiteral("\r\n");
        QTest::newRow("two breaks") << QStringLiteral("1.2.3.4\r\n\r\n");
        QTest::newRow("sixty characters without a blank") << sixty;
        QTest::newRow("a word longer than two rows") << sixty + sixty + QStringLiteral(" x");
        QTest::newRow("words") << QStringLiteral(
            "the quick brown fox jumps over the lazy dog and runs away into the woods again");
        // The run of blanks stands near the place where the row ends, where blanks need not take
        // up room on the next row.
        QTest::newRow("blanks at the wrap") << QStringLiteral("a").repeated(25) +
                                                   QStringLiteral("     ") +
                                                   QStringLiteral("b").repeated(25);
        QTest::newRow("tabs") << QStringLiteral("1\t2\t3\t4\t5\t6\t7");
        // U+2028 starts a new row without ending the line. The last line here holds just that
        // character; it is not empty and is therefore counted.
        QTest::newRow("line separator") << QString::fromUtf16(u"1.2.3.4\u20285.6.7.8\r\n\u2028");
        QTest::newRow("no-break spaces") << QString::fromUtf16(u"1.2.3.4\u00a0").repeated(12);
        QTest::newRow("wide script") << QString::fromUtf16(u"\u4e2d\u6587").repeated(20);
        // Every emoji takes two UTF-16 units and a row must not end between them; in the row after
        // it, an accent likewise has to stay with its letter.
        QTest::newRow("emoji") << QString::fromUtf16(u"\U0001F600").repeated(30);
        QTest::newRow("combining marks") << QString::fromUtf16(u"e\u0301").repeated(40);
        QTest::newRow("right to left")
            << QString::fromUtf16(u"\u05e9\u05dc\u05d5\u05dd ").repeated(10);
    }

    void countMatchesThePreviousMemosLayout()
    {
        QFETCH(QString, text);
        for (const int width : {209, 120, 60, 400}) {
            auto memo = MakeMemo(width);
            memo->setText(text);
            // The reference is built from the text given, not from what the memo reports, so a
            // memo that altered the text on the way in would not be compared with itself.
            QCOMPARE(memo->displayedLineCount(),
                     ReferenceLines(text, memo->font(), memo->viewport()->width()));
            // Narrower, then in a larger font: counted again.
            memo->resize(width / 2 + 30, 354);
            // Read straight after the resize, with no event loop in between, so the count must be
            // right as soon as resize() returns. A memo 209 wide has become 209 / 2 + 30 = 134
            // wide.
            QCOMPARE(memo->displayedLineCount(),
                     ReferenceLines(text, memo->font(), memo->viewport()->width()));
            QFont larger = memo->font();
            larger.setPixelSize(17);
            // Changes every character width at once, so row counts remembered for the old font
            // must not be used again.
            memo->setFont(larger);
            QCOMPARE(memo->displayedLineCount(),
                     ReferenceLines(text, memo->font(), memo->viewport()->width()));
        }
    }

    // Lines the owner marks as tight (the main window's addresses) keep one row where narrower
    // letters make them fit, and every place in them is reached by the mouse and the keys as
    // drawn; unmarked lines, and marked ones too wide even narrower, wrap as before.
    void tightLinesKeepOneRow()
    {
        // Eight groups of four digits and seven colons, 39 characters. The text below has it once
        // alone, once with " x" added, and then a line of 50 characters that is too wide even when
        // drawn narrower.
        const QString address = QStringLiteral("8888:8888:8888:8888:8888:8888:8888:8888");
        const QString tooWide = QStringLiteral("8888:").repeated(10);
        const QString text = address + QStringLiteral("\r\n") + address + QStringLiteral(" x\r\n") +
                             tooWide + QStringLiteral("\r\n");
        auto memo = MakeMemo();
        // The memo passes a line without its break, so the test for a final x works on the text
        // alone. It marks the first and third lines and leaves the second to wrap.
        memo->setTightLines([](QStringView line) { return !line.endsWith(u'x'); });
        memo->setText(text);
        const int width = memo->viewport()->width();
        // Secures the premise: if the address fitted in one row anyway, the count below would
        // prove nothing about narrower letters.
        QCOMPARE(ReferenceLines(address, memo->font(), width), 2); // it would wrap
        // One row for the tight line, plus the ordinary row counts of the unmarked line and of the
        // one that is too wide.
        QCOMPARE(memo->displayedLineCount(),
                 1 + ReferenceLines(address + QStringLiteral(" x"), memo->font(), width) +
                     ReferenceLines(tooWide, memo->font(), width));

        // A click right of the line is its end; End goes there too; the caret stays inside.
        QWidget* view = memo->viewport();
        // Narrower drawing moves every character to the left, so the mouse has to use the same
        // positions as the painting; with ordinary widths this point would fall somewhere inside
        // the address.
        QTest::mouseClick(view, Qt::LeftButton, {}, OnLine(*memo, 0, width - 2));
        QCOMPARE(memo->cursorPosition(), address.size());
        QTest::mouseClick(view, Qt::LeftButton, {}, OnLine(*memo, 0, 2));
        Key(memo.get(), Qt::Key_End, Qt::ShiftModifier);
        QCOMPARE(memo->selectedText(), address);
        QVERIFY(memo->inputMethodQuery(Qt::ImCursorRectangle).toRect().right() < width);
        QTest::mouseClick(view, Qt::LeftButton, {}, OnLine(*memo, 0, 2));
        Key(memo.get(), Qt::Key_Down); // one row down is the next line
        // Position 40, the start of the second line, since the break after 39 characters counts as
        // one. Had the address still taken two rows, Down would have stopped inside it.
        QCOMPARE(memo->cursorPosition(), address.size() + 1);
    }

    // Characters the previous memo's document would rewrite: kept, or line breaks.
    void specialCharacters_data()
    {
        // The columns are what goes in, what text() must give back with CR LF for breaks, and the
        // displayed line count.
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("count");
        QTest::newRow("no-break space kept")
            << QString::fromUtf16(u"1.2.3.4\u00a0x") << QString::fromUtf16(u"1.2.3.4\u00a0x") << 1;
        QTest::newRow("line separator kept, shown as a break")
            << QString::fromUtf16(u"1.2.3.4\u20285.6.7.8")
            << QString::fromUtf16(u"1.2.3.4\u20285.6.7.8") << 2;
        QTest::newRow("paragraph separator breaks the line")
            << QString::fromUtf16(u"1.2.3.4\u20295.6.7.8") << "1.2.3.4\r\n5.6.7.8" << 2;
        QTest::newRow("LF") << "a\nb"
                            << "a\r\nb" << 2;
        QTest::newRow("lone CR") << "a\rb\r"
                                 << "a\r\nb\r\n"
                                 << 2;
        QTest::newRow("CR LF") << "a\r\nb\r\n"
                               << "a\r\nb\r\n"
                               << 2;
        // Just CR followed by LF is a pair. The other way round, LF ends "a" and the CR ends an
        // empty line, which makes three lines.
        QTest::newRow("LF CR is two breaks") << "a\n\rb"
                                             << "a\r\n\r\nb" << 3;
        // The length is given because fromUtf16 would otherwise stop at the NUL and pass "a"
        // alone.
        QTest::newRow("NUL and tab kept")
            << QString::fromUtf16(u"a\u0000b\tc", 5) << QString::fromUtf16(u"a\u0000b\tc", 5) << 1;
        QTest::newRow("lone surrogate kept")
            << QString::fromUtf16(u"a\xd800z", 3) << QString::fromUtf16(u"a\xd800z", 3) << 1;
    }

    void specialCharacters()
    {
        QFETCH(QString, input);
        QFETCH(QString, text);
        QFETCH(int, count);
        // Set as a whole, and pasted into an empty memo.
        auto memo = MakeMemo();
        memo->setText(input);
        QCOMPARE(memo->text(), text);
        QCOMPARE(memo->displayedLineCount(), count);
        // A paste goes in through the insertion at the caret and not through setText, so breaks
        // and special characters must be treated alike on both ways.
        auto pastedInto = MakeMemo();
        QApplication::clipboard()->setText(input);
        Key(pastedInto.get(), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(pastedInto->text(), text);
        // What is copied is what the memo holds, with the platform's line break.
        pastedInto->selectAll();
        Key(pastedInto.get(), Qt::Key_C, Qt::ControlModifier);
        // The clipboard holds LF where text() holds CR LF, so the expected text is converted here;
        // the other characters have to come through as they are.
        QCOMPARE(QApplication::clipboard()->text(),
                 QString(text).replace(QLatin1String("\r\n"), QLatin1String("\n")));
    }

    // A text large enough to be split on several threads gives the same lines as a small one,
    // wherever the split falls: inside a CR LF, at an empty line or in a long line.
    void aLargeTextKeepsItsLines()
    {
        QString body;
        const QString breaks[] = {QStringLiteral("\r\n"), QStringLiteral("\n"),
                                  QStringLiteral("\r"), QString(QChar::ParagraphSeparator)};
        // Grows to at least 1,049,576 units. Every 97th line is 90 letters long, the rest are
        // numbers.
        for (int i = 0; body.size() < (1 << 20) + 1000; ++i) {
            body += i % 97 == 0 ? QStringLiteral("x").repeated(90) : QString::number(i);
            // Lines whose number is not divisible by 7 end in CR LF, the others in one of the
            // three single breaks. For i = 7 the index is 1 + 7 % 3 = 2, a CR; for i = 14 it is 3,
            // a paragraph separator.
            body += breaks[i % 7 == 0 ? 1 + i % 3 : 0];
            if (i % 31 == 0) {
                body += QStringLiteral("\r\n"); // an empty line
            }
        }
        QString expected = body;
        // CR LF has to go first. If the lone CRs were replaced before it, every pair would become
        // two LFs and the expected text would gain empty lines.
        expected.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        expected.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        expected.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
        // Counted while a break is still one character. The body ends with a break, so this is
        // also the number of lines that are displayed, apart from wrapping.
        const int lines = int(expected.count(QLatin1Char('\n')));
        const int longLines = int(expected.count(QStringLiteral("x").repeated(90)));
        expected.replace(QLatin1String("\n"), QLatin1String("\r\n"));
        auto memo = MakeMemo();
        // Up to eight letters in front move every later character along, so wherever the text is
        // divided, the cut meets different characters each time, among them the middle of a CR LF.
        for (int shift = 0; shift < 9; ++shift) {
            const QString text = QStringLiteral("y").repeated(shift) + body;
            // True means the text changed, which holds in every round because the number of
            // leading letters differs.
            QVERIFY(memo->setText(text));
            QVERIFY2(memo->text() == QStringLiteral("y").repeated(shift) + expected,
                     qPrintable(QStringLiteral("shifted by %1").arg(shift)));
            // Every line is a short number except the long ones, which wrap.
            const int rowsOfLong = ReferenceLines(QStringLiteral("x").repeated(90), memo->font(),
                                                  memo->viewport()->width());
            QVERIFY(rowsOfLong > 1);
            // A long line that takes 3 rows adds 2 to the line count. The first line is a long one
            // and also carries the extra letters, so the sum holds as long as eight more
            // characters need no further row.
            QCOMPARE(memo->displayedLineCount(), lines + longLines * (rowsOfLong - 1));
            // text.size() counts CR LF as two and so lies beyond the memo's last position; the
            // selection has to stop at the end of the text. That end is the expected size less one
            // for each break, plus the letters in front.
            memo->setSelection(0, text.size());
            QCOMPARE(memo->cursorPosition(), expected.size() - lines + shift);
        }
    }

    // One signal after every real change, whatever its source; none without one.
    void changedFollowsEveryRealChangeOnly()
    {
        struct Case {
            const char* name;
            std::function<void(skin::TsMemo&)> act;
            int notices;
            const char* after;
        };
        // Signals are counted by change and not by undo step: typing "ab" is one step but gives
        // two signals.
        const Case cases[] = {
            {"typing", [](skin::TsMemo& m) { Type(&m, "ab"); }, 2, "ab1.2.3.4\n5.6.7.8"},
            {"Backspace at the start", [](skin::TsMemo& m) { Key(&m, Qt::Key_Backspace); }, 0,
             "1.2.3.4\n5.6.7.8"},
            {"Delete at the end",
             [](skin::TsMemo& m) {
                 // Moves to the very end first, as Delete anywhere else would remove something.
                 Key(&m, Qt::Key_End, Qt::ControlModifier);
                 Key(&m, Qt::Key_Delete);
             },
             0, "1.2.3.4\n5.6.7.8"},
            {"moves, selection and copy",
             [](skin::TsMemo& m) {
                 Key(&m, Qt::Key_Down);
                 Key(&m, Qt::Key_End, Qt::ShiftModifier);
                 Key(&m, Qt::Key_C, Qt::ControlModifier);
                 Key(&m, Qt::Key_A, Qt::ControlModifier);
             },
             0, "1.2.3.4\n5.6.7.8"},
            {"undo with nothing to undo",
             [](skin::TsMemo& m) { Key(&m, Qt::Key_Z, Qt::ControlModifier); }, 0,
             "1.2.3.4\n5.6.7.8"},
            {"pasting the selected text over itself",
             [](skin::TsMemo& m) {
                 // Selects the first line without its break and replaces it by the same
                 // characters. The paste runs, but the text stays equal, so no signal may follow.
                 Key(&m, Qt::Key_End, Qt::ShiftModifier);
                 QApplication::clipboard()->setText(QStringLiteral("1.2.3.4"));
                 Key(&m, Qt::Key_V, Qt::ControlModifier);
             },
             0, "1.2.3.4\n5.6.7.8"},
            {"the same text with other breaks",
             [](skin::TsMemo& m) { QVERIFY(!m.setText(QStringLiteral("1.2.3.4\r5.6.7.8"))); }, 0,
             "1.2.3.4\n5.6.7.8"},
            {"another text", [](skin::TsMemo& m) { QVERIFY(m.setText(QStringLiteral("x"))); }, 1,
             "x"},
            {"clearing", [](skin::TsMemo& m) { QVERIFY(m.setText(QString())); }, 1, ""},
            {"cut, paste, undo and redo",
             [](skin::TsMemo& m) {
                 // Four real changes, so four signals. The cut fills the clipboard the paste
                 // reads, and the redo repeats that paste, which is why the text ends as it began.
                 Key(&m, Qt::Key_End, Qt::ShiftModifier);
                 Key(&m, Qt::Key_X, Qt::ControlModifier);
                 Key(&m, Qt::Key_V, Qt::ControlModifier);
                 Key(&m, Qt::Key_Z, Qt::ControlModifier);
                 Key(&m, Qt::Key_Y, Qt::ControlModifier);
             },
             4, "1.2.3.4\n5.6.7.8"},
        };
        for (const Case& c : cases) {
            auto memo = MakeMemo();
            memo->setText(QStringLiteral("1.2.3.4\r\n5.6.7.8"));
            QSignalSpy changes(memo.get(), &skin::TsMemo::changed);
            c.act(*memo);
            QVERIFY2(changes.size() == c.notices,
                     qPrintable(QStringLiteral("%1: %2 signals").arg(c.name).arg(changes.size())));
            QVERIFY2(Raw(*memo) == QString::fromUtf8(c.after), c.name);
        }
    }

    void readOnlyAllowsSelectingAndCopyingOnly()
    {
        auto memo = MakeMemo();
        memo->setText(QStringLiteral("1.2.3.4\r\n5.6.7.8"));
        // Leaves one step in the history and the caret at 1, behind the "x". Both are needed
        // below: Ctrl+Z must not use the step while read-only, and the selection starts at that
        // caret.
        Type(memo.get(), QStringLiteral("x"));
        memo->setReadOnly(true);
        QVERIFY(memo->isReadOnly());
        QSignalSpy changes(memo.get(), &skin::TsMemo::changed);
        QApplication::clipboard()->setText(QStringLiteral("pasted"));
        Type(memo.get(), QStringLiteral("ab\n"));
        Key(memo.get(), Qt::Key_V, Qt::ControlModifier);
        Key(memo.get(), Qt::Key_Backspace);
        Key(memo.get(), Qt::Key_Z, Qt::ControlModifier);
        memo->insertPlainText(QStringLiteral("y"));
        // An input method commits text by an event of its own and not by a key press, so refusing
        // keys alone would let this through.
        QInputMethodEvent composed(QString(), {});
        composed.setCommitString(QStringLiteral("z"));
        QApplication::sendEvent(memo.get(), &composed);
        Key(memo.get(), Qt::Key_End, Qt::ShiftModifier); // selecting and copying work
        // Cutting with a selection must neither remove it nor clear it: the selected text is still
        // compared below.
        Key(memo.get(), Qt::Key_X, Qt::ControlModifier);
        QCOMPARE(changes.size(), 0);
        QCOMPARE(memo->text(), QStringLiteral("x1.2.3.4\r\n5.6.7.8"));
        QCOMPARE(memo->selectedText(), QStringLiteral("1.2.3.4"));
        Key(memo.get(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("1.2.3.4"));
        memo->verticalScrollBar()->setValue(1); // scrolling works too
        memo->setReadOnly(false);
        Key(memo.get(), Qt::Key_Z, Qt::ControlModifier); // the history survived
        QCOMPARE(memo->text(), QStringLiteral("1.2.3.4\r\n5.6.7.8"));
    }

    void theEditMenuEnablesWhatApplies()
    {
        auto memo = MakeMemo();
        // Opens the context menu as a right click does and lists the names of the enabled actions
        // in menu order. The event returns with the menu still there as a child of the memo, found
        // by its object name.
        const auto enabled = [&] {
            QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10),
                                    memo->viewport()->mapToGlobal(QPoint(10, 10)));
            QApplication::sendEvent(memo->viewport(), &event);
            auto* menu = memo->findChild<QMenu*>(QStringLiteral("sMemoMenu"));
            QStringList on;
            for (const QAction* action : menu->actions()) {
                if (!action->isSeparator() && action->isEnabled()) {
                    on << action->objectName();
                }
            }
            // Deleted at once, as a menu left behind could be the one findChild returns next time,
            // with the states of the earlier call.
            delete menu;
            return on.join(QLatin1Char(' '));
        };
        // Earlier tests leave text on the clipboard, which would enable paste. With that gone and
        // the memo empty, nothing applies, not even select all.
        QApplication::clipboard()->clear();
        QCOMPARE(enabled(), QString());
        QApplication::clipboard()->setText(QStringLiteral("1.2.3.4"));
        Type(memo.get(), QStringLiteral("ab"));
        // No selection yet, so cut, copy and delete stay off; the typing supplies the undo step
        // and the clipboard the paste.
        QCOMPARE(enabled(), QStringLiteral("edit-undo edit-paste select-all"));
        memo->selectAll();
        QCOMPARE(enabled(),
                 QStringLiteral("edit-undo edit-cut edit-copy edit-paste edit-delete select-all"));
        // The selection stays, so copying remains, while undo, cut, paste and delete go because
        // they would change the text.
        memo->setReadOnly(true);
        QCOMPARE(enabled(), QStringLiteral("edit-copy select-all"));
    }

    // Text drops go into the memo; file drops and drops while read-only go on to the window.
    void dropsTakeTextButNeverFiles()
    {
        QWidget window;
        auto* memo = new skin::TsMemo(&window);
        memo->resize(209, 354);
        window.show();
        memo->setText(QStringLiteral("1.2.3.4"));
        QMimeData text;
        text.setText(QStringLiteral("5.6.7.8\n"));
        QMimeData file;
        file.setText(QStringLiteral("/tmp/list.txt"));
        // Carries the path as text besides the address of the file, so a memo that looked for text
        // alone would take the path in as a line.
        file.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/list.txt"))});
        // On the first row near its left edge, so that the dropped text goes in before the first
        // character.
        const QPoint atStart(5, 8);
        const auto entered = [&](const QMimeData& mime) {
            QDragEnterEvent event(atStart, Qt::CopyAction, &mime, Qt::LeftButton, {});
            QApplication::sendEvent(memo->viewport(), &event);
            return event.isAccepted();
        };
        QVERIFY(!entered(file));
        memo->setReadOnly(true);
        QVERIFY(!entered(text));
        memo->setReadOnly(false);
        QVERIFY(entered(text));
        QDropEvent drop(atStart, Qt::CopyAction, &text, Qt::LeftButton, {});
        QApplication::sendEvent(memo->viewport(), &drop);
        QVERIFY(drop.isAccepted());
        // The dropped LF is stored as a line break like any other and comes back as CR LF.
        QCOMPARE(memo->text(), QStringLiteral("5.6.7.8\r\n1.2.3.4"));
        QDropEvent fileDrop(atStart, Qt::CopyAction, &file, Qt::LeftButton, {});
        QApplication::sendEvent(memo->viewport(), &fileDrop);
        QVERIFY(!fileDrop.isAccepted());
        QCOMPARE(memo->text(), QStringLiteral("5.6.7.8\r\n1.2.3.4"));
    }

    // A list split on several threads: with threads refused (all, or all but one) it is split
    // on fewer, into the same lines; when a worker runs out of memory, std::bad_alloc reaches
    // the caller (the window reports it) and the memo keeps its text, its history and its
    // count, and fills as before once memory is there again.
    void aRefusedOrFailingThreadIsNoAbort()
    {
        int lines = 0;
        const QString list = LargeList(&lines);
        auto memo = MakeMemo();
        // With 0 the first request is refused; with 1 the first passes and the second is refused,
        // so the work must be shared out again after one thread has already been granted.
        for (const int granted : {0, 1}) {
            int asked = 0;
            // Throws what std::thread throws when the system has no thread to give. The counter is
            // captured by reference and is declared before the seam, so it outlives it.
            const ThreadSeam refusing({[&] {
                                           if (asked++ >= granted) {
                                               throw std::system_error(std::make_error_code(
                                                   std::errc::resource_unavailable_try_again));
                                           }
                                       },
                                       {}});
            // The digit in front makes the two rounds' texts differ, "00" and "10" on the first
            // line, so setText reports a change both times. It adds no line.
            const QString text = QString::number(granted) + list;
            QVERIFY(memo->setText(text));
            QVERIFY2(memo->text() == text, qPrintable(QStringLiteral("%1 granted").arg(granted)));
            QCOMPARE(memo->displayedLineCount(), lines);
            // With a single usable processor no thread need be asked for, and the count of
            // requests says nothing.
            QVERIFY(asked > granted || parallel::UsableCpuCount() == 1); // threads were asked for
        }
        memo->setText(QStringLiteral("1.2.3.4\r\n"));
        Type(memo.get(), QStringLiteral("5"));
        QSignalSpy changes(memo.get(), &skin::TsMemo::changed);
        {
            // Here the second hook throws inside a worker. An exception that left a thread's
            // function would end the program, so it has to be carried over to the thread that
            // called setText. The block ends the seam before the list is set again.
            const ThreadSeam failing({{}, [](std::size_t) { throw std::bad_alloc(); }});
            QVERIFY_THROWS_EXCEPTION(std::bad_alloc, memo->setText(list));
        }
        QCOMPARE(changes.size(), 0);
        QCOMPARE(memo->text(), QStringLiteral("51.2.3.4\r\n"));
        QCOMPARE(memo->displayedLineCount(), 1);
        // Shows that the history from before the failed call is still there and still fits the
        // text.
        memo->undo();
        QCOMPARE(memo->text(), QStringLiteral("1.2.3.4\r\n"));
        QVERIFY(memo->setText(list));
        QCOMPARE(memo->displayedLineCount(), lines);
    }

    // Selecting, deleting and typing over the whole text, and undoing and redoing that, give
    // the texts and the counts of the previous memo; with lines that wrap, in a text large
    // enough for the rows to be counted again on several threads after the undo.
    void wholeTextEditsAndTheirUndo()
    {
        QStringList lines;
        for (int i = 0; i < 3000; ++i) {
            lines << (i % 113 == 0 ? QStringLiteral("w").repeated(80)
                                   : QStringLiteral("10.0.%1.%2").arg(i / 256).arg(i % 256));
        }
        const QString text = lines.join(QLatin1String("\r\n")) + QLatin1String("\r\n");
        auto memo = MakeMemo();
        const int count = ReferenceLines(text, memo->font(), memo->viewport()->width());
        // Makes sure that some lines do wrap; otherwise a count that simply took the number of
        // lines would pass too.
        QVERIFY(count > 3000);
        memo->setText(text);
        QCOMPARE(memo->displayedLineCount(), count);
        struct Case {
            const char* name;
            std::function<void(QWidget*)> edit;
            const char* after;
            int afterCount;
        };
        const Case cases[] = {
            {"Delete", [](QWidget* w) { Key(w, Qt::Key_Delete); }, "", 0},
            {"Backspace", [](QWidget* w) { Key(w, Qt::Key_Backspace); }, "", 0},
            {"cut", [](QWidget* w) { Key(w, Qt::Key_X, Qt::ControlModifier); }, "", 0},
            {"a typing run", [](QWidget* w) { Type(w, QStringLiteral("1.2.3.4")); }, "1.2.3.4", 1},
            {"a paste",
             [](QWidget* w) {
                 QApplication::clipboard()->setText(QStringLiteral("5.6.7.8\n9.9.9.9"));
                 Key(w, Qt::Key_V, Qt::ControlModifier);
             },
             "5.6.7.8\r\n9.9.9.9", 2},
        };
        // All cases use the same memo, so each one has to end with the full text and nothing left
        // to undo, or the next would start from something else.
        for (const Case& c : cases) {
            Key(memo.get(), Qt::Key_A, Qt::ControlModifier);
            QVERIFY2(memo->selectedText() == text, c.name);
            c.edit(memo.get());
            QVERIFY2(memo->text() == QString::fromUtf8(c.after), c.name);
            QVERIFY2(memo->displayedLineCount() == c.afterCount, c.name);
            Key(memo.get(), Qt::Key_Z, Qt::ControlModifier); // one step
            QVERIFY2(memo->text() == text, c.name);
            QVERIFY2(memo->displayedLineCount() == count, c.name);
            QVERIFY2(memo->selectedText() == text, c.name); // the selection back as it was
            Key(memo.get(), Qt::Key_Y, Qt::ControlModifier);
            // The redo is itself undone again below, which brings the text back for the next case.
            QVERIFY2(memo->text() == QString::fromUtf8(c.after), c.name);
            Key(memo.get(), Qt::Key_Z, Qt::ControlModifier);
            QVERIFY2(memo->text() == text, c.name);
            QVERIFY2(!memo->isUndoAvailable(), c.name);
        }
        // An edit in the restored text is counted as in any other.
        memo->setSelection(0, 0);
        Type(memo.get(), QStringLiteral("x").repeated(80));
        QCOMPARE(memo->displayedLineCount(),
                 ReferenceLines(memo->text(), memo->font(), memo->viewport()->width()));
    }

    // What leaves the memo breaks lines with LF and is what was selected when it was copied,
    // whatever the memo does afterwards; what comes in may break them with CR LF, LF or CR.
    void theClipboardCarriesLineFeeds()
    {
        auto memo = MakeMemo();
        memo->setText(QStringLiteral("1.2.3.4\r\n5.6.7.8\r\n9.9.9.9"));
        // From the "2" in the first line to behind the "7" in the second: the first line with its
        // break takes 8 positions and "5.6.7" five more, which gives 13.
        memo->setSelection(2, 13);
        Key(memo.get(), Qt::Key_C, Qt::ControlModifier);
        // Empties the memo before the clipboard is read. Clipboard data that looked up the memo's
        // text on request would now come out empty.
        Key(memo.get(), Qt::Key_A, Qt::ControlModifier);
        Key(memo.get(), Qt::Key_Delete);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("2.3.4\n5.6.7"));
        // Other programs read the bytes by format and not through text(), so these must have LF as
        // well.
        QCOMPARE(QApplication::clipboard()->mimeData()->data(QStringLiteral("text/plain")),
                 QByteArray("2.3.4\n5.6.7"));
        Key(memo.get(), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(memo->text(), QStringLiteral("2.3.4\r\n5.6.7"));
        Key(memo.get(), Qt::Key_A, Qt::ControlModifier);
        Key(memo.get(), Qt::Key_X, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("2.3.4\n5.6.7"));
        QCOMPARE(memo->text(), QString());
        for (const char* breaks : {"\r\n", "\n", "\r"}) {
            memo->setText(QString());
            const QString lineBreak = QString::fromLatin1(breaks);
            QApplication::clipboard()->setText(QStringLiteral("1.1.1.1") + lineBreak +
                                               QStringLiteral("2.2.2.2") + lineBreak);
            Key(memo.get(), Qt::Key_V, Qt::ControlModifier);
            QCOMPARE(memo->text(), QStringLiteral("1.1.1.1\r\n2.2.2.2\r\n"));
            QCOMPARE(memo->displayedLineCount(), 2);
        }
    }

    // Text dragged within the memo moves, forwards and backwards, as one step of the history;
    // a drag with Ctrl copies. The drag runs as the platform runs it, driven by the mouse: the
    // offscreen platform runs none, so this runs under Xvfb (Memo.DragsUnderXvfb).
    void draggingTextWithinTheMemo()
    {
        if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
            QSKIP("the offscreen platform runs no drags");
        }
        // One drag. The selection runs from anchor to position, the press falls on it in fromLine,
        // and the release is in toLine at toX; "after" is written with LF.
        struct Case {
            const char* name;
            int anchor;
            int position;
            int fromLine; // the press, on the selection
            int toLine;
            int toX;
            Qt::KeyboardModifiers mods;
            const char* after;
        };
        const Case cases[] = {
            {"forwards", 0, 8, 0, 2, 2, {}, "5.6.7.8\n1.2.3.4\n9.9.9.9"},
            {"backwards", 16, 23, 2, 0, 2, {}, "9.9.9.91.2.3.4\n5.6.7.8\n"},
            {"within a line", 0, 2, 0, 0, 150, {}, "2.3.41.\n5.6.7.8\n9.9.9.9"},
            {"copied with Ctrl", 0, 8, 0, 2, 2, Qt::ControlModifier,
             "1.2.3.4\n5.6.7.8\n1.2.3.4\n9.9.9.9"},
        };
        for (const Case& c : cases) {
            QWidget window;
            auto* memo = new skin::TsMemo(&window);
            memo->resize(209, 354);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            const QString before = QStringLiteral("1.2.3.4\n5.6.7.8\n9.9.9.9");
            memo->setText(before);
            memo->setSelection(c.anchor, c.position);
            QWidget* view = memo->viewport();
            const QPoint from = OnLine(*memo, c.fromLine, 5);
            const QPoint to = OnLine(*memo, c.toLine, c.toX);
            // The drag's own event loop takes the mouse from here on.
            QTimer::singleShot(50, view, [&] {
                QTest::mouseMove(view, to);
                QTest::mouseRelease(view, Qt::LeftButton, c.mods, to);
            });
            QTest::mousePress(view, Qt::LeftButton, c.mods, from);
            // 30 pixels is beyond the distance at which Qt takes a held button for a drag.
            QTest::mouseMove(view, from + QPoint(30, 0));
            QVERIFY2(Raw(*memo) == QString::fromUtf8(c.after),
                     qPrintable(QStringLiteral("%1: '%2'").arg(c.name, Raw(*memo))));
            // A move both removes and inserts; one undo has to take back the two together, with
            // nothing left behind it.
            memo->undo();
            QVERIFY2(Raw(*memo) == before, c.name);
            QVERIFY2(!memo->isUndoAvailable(), c.name);
        }
    }

    // A double click selects a word, a third click right after it the whole line with its
    // break; the last line has none.
    void aTripleClickSelectsTheLine()
    {
        auto memo = MakeMemo();
        memo->setText(QStringLiteral("1.2.3.4 10.20.30.40\r\n5.6.7.8"));
        QWidget* view = memo->viewport();
        struct Case {
            int line;
            const char* word;
            const char* selected;
        };
        for (const Case& c :
             {Case{0, "1.2.3.4", "1.2.3.4 10.20.30.40\r\n"}, Case{1, "5.6.7.8", "5.6.7.8"}}) {
            const QPoint at = OnLine(*memo, c.line, 10);
            // On an address the word is the whole dotted number and not just the digits between
            // two dots.
            QTest::mouseDClick(view, Qt::LeftButton, {}, at);
            QCOMPARE(memo->selectedText(), QString::fromUtf8(c.word));
            // Has to follow at the same point without delay, as a later or more distant click
            // would be an ordinary one and clear the selection.
            QTest::mouseClick(view, Qt::LeftButton, {}, at);
            QCOMPARE(memo->selectedText(), QString::fromUtf8(c.selected));
        }
    }

    void mouseSelects()
    {
        auto memo = MakeMemo();
        memo->setText(QStringLiteral("1.2.3.4 10.20.30.40\r\n5.6.7.8"));
        QWidget* view = memo->viewport();
        const int row = QFontMetrics(memo->font()).lineSpacing();
        const QPoint secondLine(150, 4 + row + row / 2);
        QTest::mouseClick(view, Qt::LeftButton, {}, secondLine); // right of the text: its end
        // 19 characters in the first line, one for the break and 7 in the second.
        QCOMPARE(memo->cursorPosition(), 27);
        QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(2, 6));
        QCOMPARE(memo->cursorPosition(), 0);
        QTest::mouseClick(view, Qt::LeftButton, Qt::ShiftModifier, secondLine);
        QCOMPARE(memo->selectedText(), QStringLiteral("1.2.3.4 10.20.30.40\r\n5.6.7.8"));
        QTest::mouseDClick(view, Qt::LeftButton, {}, QPoint(10, 6));
        QCOMPARE(memo->selectedText(), QStringLiteral("1.2.3.4"));
        // Clears the selection first. Without it the press would come right after a double click
        // and fall on selected text, which could mean a third click or the start of a drag.
        QTest::mouseClick(view, Qt::LeftButton, {}, secondLine);
        QTest::mousePress(view, Qt::LeftButton, {}, QPoint(2, 6));
        QTest::mouseMove(view, QPoint(150, 6));
        QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(150, 6));
        QCOMPARE(memo->selectedText(), QStringLiteral("1.2.3.4 10.20.30.40"));
    }

    // The text and any part of it are read block by block: stretches that begin and end
    // anywhere in a line, across the store's blocks of lines, give exactly those characters.
    void partsOfALongTextAcrossBlocks()
    {
        auto memo = MakeMemo();
        QStringList lines;
        for (int i = 0; i < 5000; ++i) {
            lines << QStringLiteral("10.%1.%2.%3").arg(i / 65536).arg(i / 256 % 256).arg(i % 256);
        }
        // Gives the last line before it a break, so the text ends in an empty line.
        lines << QString();
        const QString joined = lines.join(u'\n'); // offsets count a line break as one
        memo->setText(lines.join(QLatin1String("\r\n")));
        QCOMPARE(memo->text(), lines.join(QLatin1String("\r\n")));
        // About 55,000 positions: the 5000 lines have 8 to 11 characters and a break apiece, so
        // every stretch below lies inside the text.
        const qsizetype end = joined.size();
        // {52000, 7000} selects backwards, {0, 10} ends in the second line after the first break,
        // and {end - 1, end} is the final break alone.
        const std::pair<qsizetype, qsizetype> stretches[] = {
            {0, end},       {3, 5},           {0, 10},         {10, 11},     {7000, 52000},
            {52000, 7000},  {end - 1, end},   {end - 20, end}, {1, end - 1}, {30000, 30000 + 1},
            {12345, 45678}, {0, end / 2 + 3},
        };
        for (const auto& [anchor, position] : stretches) {
            memo->setSelection(anchor, position);
            const qsizetype from = std::min(anchor, position);
            // Cut by position from the text with one character per break and turned to CR LF
            // afterwards; cutting from the CR LF text would be off by one for every break before
            // the stretch.
            const QString want =
                joined.mid(from, std::abs(position - anchor)).replace(u'\n', QLatin1String("\r\n"));
            QVERIFY2(memo->selectedText() == want,
                     qPrintable(QStringLiteral("%1 to %2").arg(anchor).arg(position)));
        }
    }

    void theScrollBarFollowsTheCaretAndTheWheel()
    {
        auto memo = MakeMemo();
        QString text;
        for (int i = 0; i < 1000; ++i) {
            text += QStringLiteral("10.0.%1.%2\r\n").arg(i / 256).arg(i % 256);
        }
        memo->setText(text);
        QScrollBar* bar = memo->verticalScrollBar();
        QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(bar->value(), 0);
        Key(memo.get(), Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(bar->value(), bar->maximum());
        // A thousand rows less those that fit in the viewport leave more than 900 to scroll by.
        QVERIFY(bar->maximum() > 900);
        Key(memo.get(), Qt::Key_PageUp);
        QVERIFY(bar->value() < bar->maximum());
        const int before = bar->value();
        // One notch of the wheel towards the end of the text. The Page Up before it made room
        // below, so the bar is able to move.
        QWheelEvent wheel(QPointF(50, 50), memo->viewport()->mapToGlobal(QPointF(50, 50)), QPoint(),
                          QPoint(0, -120), Qt::NoButton, {}, Qt::NoScrollPhase, false);
        QApplication::sendEvent(memo->viewport(), &wheel);
        QVERIFY(bar->value() > before);
        memo->viewport()->grab(); // painting the end does not fail
    }

    // Keys that type, keys that do not, and which shortcuts the memo keeps from the window.
    void keysTypeWhatTheyShowAndLeaveTheWindowsShortcuts()
    {
        auto memo = MakeMemo();
        TypeUnit(memo.get(), QString::fromUtf16(u"\U0001F600")); // one key, a surrogate pair
        // Ctrl+B arrives with a control character as its text; inserting whatever text a key
        // brings would put it in the memo.
        QKeyEvent ctrlB(QEvent::KeyPress, Qt::Key_B, Qt::ControlModifier, QStringLiteral("\x02"));
        QApplication::sendEvent(memo.get(), &ctrlB);
        // AltGr is reported as Ctrl and Alt together, so a key with both and printable text types,
        // while Ctrl alone does not.
        QKeyEvent altGr(QEvent::KeyPress, Qt::Key_At, Qt::ControlModifier | Qt::AltModifier,
                        QStringLiteral("@"));
        QApplication::sendEvent(memo.get(), &altGr);
        QCOMPARE(memo->text(), QString::fromUtf16(u"\U0001F600@"));
        // Before a shortcut runs, Qt asks the focused widget with this event; accepting it claims
        // the key for the widget. Events start out accepted, so it is ignored first, and an
        // accepted result can come from the memo alone.
        const auto overridden = [&](int key, Qt::KeyboardModifiers mods, const QString& text) {
            QKeyEvent event(QEvent::ShortcutOverride, key, mods, text);
            event.ignore();
            QApplication::sendEvent(memo.get(), &event);
            return event.isAccepted();
        };
        QVERIFY(overridden(Qt::Key_C, Qt::ControlModifier, QString()));
        QVERIFY(overridden(Qt::Key_A, Qt::NoModifier, QStringLiteral("a")));
        QVERIFY(overridden(Qt::Key_Left, Qt::NoModifier, QString()));
        // Alt with a key belongs to the window, even when the key brings text as the space bar
        // does.
        QVERIFY(!overridden(Qt::Key_Space, Qt::AltModifier, QStringLiteral(" ")));
        QVERIFY(!overridden(Qt::Key_F4, Qt::AltModifier, QString()));
    }

    void tabMovesTheFocus()
    {
        QWidget window;
        auto* memo = new skin::TsMemo(&window);
        auto* edit = new QLineEdit(&window);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(memo);
        layout->addWidget(edit);
        window.show();
        // A focus widget exists only in the active window, so without this the focus check would
        // compare with nothing.
        QApplication::setActiveWindow(&window);
        memo->setFocus();
        QTest::keyClick(memo, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), edit);
        // The tab must not have been typed as well as having moved the focus.
        QCOMPARE(memo->text(), QString());
    }

    void anInputMethodComposes()
    {
        auto memo = MakeMemo();
        Type(memo.get(), QStringLiteral("ab"));
        QInputMethodEvent preedit(QStringLiteral("e"), {});
        QApplication::sendEvent(memo.get(), &preedit);
        QCOMPARE(memo->text(), QStringLiteral("ab")); // composing is not yet text
        memo->viewport()->grab();                     // and is drawn at the caret
        // An empty preedit ends the composing, and the commit string replaces it as text: the "e"
        // being composed must not remain beside the accented letter.
        QInputMethodEvent commit(QString(), {});
        commit.setCommitString(QString::fromUtf16(u"\u00e9"));
        QApplication::sendEvent(memo.get(), &commit);
        QCOMPARE(memo->text(), QString::fromUtf16(u"ab\u00e9"));
        QCOMPARE(memo->inputMethodQuery(Qt::ImSurroundingText).toString(),
                 QString::fromUtf16(u"ab\u00e9"));
        // Behind the two typed letters and the committed one.
        QCOMPARE(memo->inputMethodQuery(Qt::ImCursorPosition).toInt(), 3);
        QVERIFY(memo->inputMethodQuery(Qt::ImEnabled).toBool());
    }

    void screenReadersGetTheText()
    {
        auto memo = MakeMemo();
        memo->setAccessibleName(QStringLiteral("Liste"));
        memo->setText(QStringLiteral("1.2.3.4\r\n5.6.7.8"));
        // Anchor at 2 and caret at 11, so the cursor and both ends of the selection can be told
        // apart below.
        memo->setSelection(2, 11);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(memo.get());
        QVERIFY(accessible);
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Liste"));
        QCOMPARE(accessible->role(), QAccessible::EditableText);
        QAccessibleTextInterface* text = accessible->textInterface();
        QVERIFY(text);
        // Screen readers count a break as one character, like the memo's positions: 7 + 1 + 7.
        QCOMPARE(text->characterCount(), 15);
        QCOMPARE(text->text(0, 15), QStringLiteral("1.2.3.4\n5.6.7.8"));
        QCOMPARE(text->cursorPosition(), 11);
        int start = 0;
        int end = 0;
        text->selection(0, &start, &end);
        QCOMPARE(start, 2);
        QCOMPARE(end, 11);
        QAccessibleEditableTextInterface* editable = accessible->editableTextInterface();
        QVERIFY(editable);
        // Positions 8 to 15 are the second line; the break at 7 stays.
        editable->replaceText(8, 15, QStringLiteral("9.9.9.9"));
        QCOMPARE(memo->text(), QStringLiteral("1.2.3.4\r\n9.9.9.9"));
        memo->setReadOnly(true);
        // Would take out the first line with its break; edits that come from a screen reader are
        // refused while read-only, as typed ones are.
        editable->deleteText(0, 8);
        QCOMPARE(memo->text(), QStringLiteral("1.2.3.4\r\n9.9.9.9"));
    }
};

// Written out because the skin and the application font have to be in place before the first memo
// is made. The manager stays on the stack until the tests are done, and the result of qExec,
// nonzero when a test fails, becomes the exit code.
int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    skin::TsSkinManager manager;
    manager.Activate();
    // Widgets made later take this font over. The reference copies the memo's own font, so both
    // measure with the same letters even where another family has to stand in.
    QApplication::setFont(skin::TsSkinManager::PixelFont(QStringLiteral("Tahoma"), 11));
    TestMemo test;
    return QTest::qExec(&test, argc, argv);
}

#include "MemoTest.moc"
