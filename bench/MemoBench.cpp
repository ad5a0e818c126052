// The memo on its own (offscreen): filling it with 10 k to 10 M address lines as the loader
// hands them over (one text, every line followed by CR LF) up to the updated count and the
// first paint, with the growth per tenfold size; a keystroke at the end of one very long
// line; then, in a 1 M-line list, a keystroke, a Backspace and a paste of one line in the
// middle up to the updated count, scrolling to the end with the paint, and reading the whole
// text as an export does; and the whole-list edits in 10 M lines (select all, delete all, its
// undo and redo, typing over the whole selection and its undo). Best of a few runs each.
// Usage: memo_bench [runs]          the table
//        memo_bench --memory N      peak memory of the process after filling N lines (run it
//                                   with N = 0 as well: the difference is the memo's own)
//        memo_bench --whole N       the whole-list edits in N lines once each, with the peak
//                                   memory after the fill and after the edits
#include "skin/TsMemo.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace {

QString AddressLines(int count)
{
    QString text;
    text.reserve(qsizetype(count) * 16);
    const auto number = [&text](unsigned n) {
        char16_t digits[4];
        int used = 0;
        do {
            digits[used++] = char16_t(u'0' + n % 10);
            n /= 10;
        } while (n > 0);
        while (used > 0) {
            text.append(QChar(digits[--used]));
        }
    };
    for (int i = 0; i < count; ++i) {
        const unsigned n = unsigned(i);
        number(10 + (n >> 24));
        text.append(u'.');
        number((n >> 16) & 255);
        text.append(u'.');
        number((n >> 8) & 255);
        text.append(u'.');
        number(n & 255);
        text.append(QLatin1String("\r\n"));
    }
    return text;
}

double Seconds(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e9;
}

void Key(QWidget* target, int key, Qt::KeyboardModifiers modifiers = {}, const QString& text = {})
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(target, &release);
}

// Puts the caret on the first line shown after scrolling half way down.
void CaretToMiddle(skin::TsMemo& memo)
{
    memo.verticalScrollBar()->setValue(memo.verticalScrollBar()->maximum() / 2);
    const QPoint at(20, 5);
    QMouseEvent press(QEvent::MouseButtonPress, at, memo.viewport()->mapToGlobal(at),
                      Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(memo.viewport(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, memo.viewport()->mapToGlobal(at),
                        Qt::LeftButton, Qt::NoButton, {});
    QApplication::sendEvent(memo.viewport(), &release);
}

double Best(int runs, const std::function<double()>& once)
{
    double best = 1e9;
    for (int run = 0; run < runs; ++run) {
        best = std::min(best, once());
    }
    return best;
}

long PeakKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

struct WholeListEdits {
    double selectAll = 0;
    double deleteAll = 0;
    double undoDelete = 0;
    double redoDelete = 0;
    double typeOver = 0;
    double undoTyping = 0;
};

// Each edit up to the updated count and the paint, as the user sees it; the memo holds `text`
// before and after each round.
WholeListEdits EditWholeList(skin::TsMemo& memo, int runs)
{
    const auto timed = [&](const std::function<void()>& action) {
        QElapsedTimer timer;
        timer.start();
        action();
        memo.displayedLineCount();
        memo.viewport()->repaint();
        return Seconds(timer);
    };
    WholeListEdits best{1e9, 1e9, 1e9, 1e9, 1e9, 1e9};
    const auto keep = [](double& slot, double seconds) { slot = std::min(slot, seconds); };
    for (int run = 0; run < runs; ++run) {
        keep(best.selectAll, timed([&] { Key(&memo, Qt::Key_A, Qt::ControlModifier); }));
        keep(best.deleteAll, timed([&] { Key(&memo, Qt::Key_Delete); }));
        keep(best.undoDelete, timed([&] { Key(&memo, Qt::Key_Z, Qt::ControlModifier); }));
        keep(best.redoDelete, timed([&] { Key(&memo, Qt::Key_Y, Qt::ControlModifier); }));
        Key(&memo, Qt::Key_Z, Qt::ControlModifier);
        Key(&memo, Qt::Key_A, Qt::ControlModifier);
        keep(best.typeOver, timed([&] { Key(&memo, Qt::Key_7, {}, QStringLiteral("7")); }));
        keep(best.undoTyping, timed([&] { Key(&memo, Qt::Key_Z, Qt::ControlModifier); }));
    }
    return best;
}

void PrintWholeListEdits(const WholeListEdits& edits, int lines)
{
    std::printf("\nwhole-list edits in %d lines, to the updated count and paint [ms]: select all "
                "%.3f, delete all %.3f, its undo %.3f, its redo %.3f, typing over all %.3f, its "
                "undo %.3f\n",
                lines, edits.selectAll * 1e3, edits.deleteAll * 1e3, edits.undoDelete * 1e3,
                edits.redoDelete * 1e3, edits.typeOver * 1e3, edits.undoTyping * 1e3);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    QApplication::setFont(QFont(QStringLiteral("Tahoma"), 8));
    if (argc > 2 && std::strcmp(argv[1], "--memory") == 0) {
        const int lines = std::atoi(argv[2]);
        skin::TsMemo memo;
        memo.resize(209, 354);
        memo.show();
        QCoreApplication::processEvents();
        {
            const QString text = AddressLines(lines);
            QElapsedTimer timer;
            timer.start();
            memo.setText(text);
            const int count = memo.displayedLineCount();
            std::printf("lines %d, UTF-16 text %.1f MiB, count %d, filled in %.3f s\n", lines,
                        double(text.size()) * 2 / 1048576, count, Seconds(timer));
        }
        memo.repaint();
        std::printf("peak %.1f MiB\n", double(PeakKiB()) / 1024);
        return 0;
    }
    if (argc > 2 && std::strcmp(argv[1], "--whole") == 0) {
        const int lines = std::atoi(argv[2]);
        skin::TsMemo memo;
        memo.resize(209, 354);
        memo.show();
        memo.setFocus();
        QCoreApplication::processEvents();
        memo.setText(AddressLines(lines));
        memo.displayedLineCount();
        memo.repaint();
        std::printf("lines %d, peak after the fill %.1f MiB\n", lines, double(PeakKiB()) / 1024);
        PrintWholeListEdits(EditWholeList(memo, 1), lines);
        std::printf("peak after the edits %.1f MiB\n", double(PeakKiB()) / 1024);
        return 0;
    }
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;

    std::printf("%10s %10s %8s %10s\n", "lines", "fill [s]", "growth", "count");
    double previous = 0;
    for (const int lines : {10'000, 100'000, 1'000'000, 10'000'000}) {
        const QString text = AddressLines(lines);
        int count = 0;
        const double fill = Best(runs, [&] {
            skin::TsMemo memo;
            memo.resize(209, 354);
            memo.show();
            QCoreApplication::processEvents();
            QElapsedTimer timer;
            timer.start();
            memo.setText(text);
            count = memo.displayedLineCount();
            memo.viewport()->repaint();
            return Seconds(timer);
        });
        std::printf("%10d %10.3f %8s %10d\n", lines, fill,
                    previous > 0 ? qPrintable(QString::number(fill / previous, 'f', 1) + 'x') : "",
                    count);
        std::fflush(stdout);
        previous = fill;
    }

    // Edits in a 1 M-line list, each up to the updated count.
    skin::TsMemo memo;
    memo.resize(209, 354);
    memo.show();
    memo.setFocus();
    QCoreApplication::processEvents();
    memo.setText(AddressLines(1'000'000));
    memo.displayedLineCount();
    QApplication::clipboard()->setText(QStringLiteral("192.168.100.200\r\n"));
    const auto edit = [&](const std::function<void()>& action) {
        return Best(runs * 3, [&] {
            CaretToMiddle(memo);
            QElapsedTimer timer;
            timer.start();
            action();
            memo.displayedLineCount();
            return Seconds(timer);
        });
    };
    const double keystroke = edit([&] { Key(&memo, Qt::Key_7, {}, QStringLiteral("7")); });
    const double backspace = edit([&] { Key(&memo, Qt::Key_Backspace); });
    const double paste = edit([&] { Key(&memo, Qt::Key_V, Qt::ControlModifier); });
    const double toEnd = Best(runs * 3, [&] {
        Key(&memo, Qt::Key_Home, Qt::ControlModifier);
        memo.viewport()->repaint();
        QElapsedTimer timer;
        timer.start();
        Key(&memo, Qt::Key_End, Qt::ControlModifier);
        memo.viewport()->repaint();
        return Seconds(timer);
    });
    qsizetype size = 0;
    const double text = Best(runs, [&] {
        QElapsedTimer timer;
        timer.start();
        size = memo.text().size(); // what an export reads
        return Seconds(timer);
    });
    // One long line (a log pasted without its breaks): typing at its end.
    skin::TsMemo longLine;
    longLine.resize(209, 354);
    longLine.show();
    longLine.setText(QStringLiteral("10.20.30.40 GET /index.php ").repeated(4000));
    Key(&longLine, Qt::Key_End, Qt::ControlModifier);
    longLine.viewport()->repaint();
    const double typedInLongLine = Best(runs * 3, [&] {
        QElapsedTimer timer;
        timer.start();
        Key(&longLine, Qt::Key_7, {}, QStringLiteral("7"));
        longLine.displayedLineCount();
        longLine.viewport()->repaint();
        return Seconds(timer);
    });
    // The whole list selected, deleted, typed over, and back, in 10 M lines.
    {
        skin::TsMemo whole;
        whole.resize(209, 354);
        whole.show();
        whole.setFocus();
        QCoreApplication::processEvents();
        whole.setText(AddressLines(10'000'000));
        whole.displayedLineCount();
        PrintWholeListEdits(EditWholeList(whole, runs), 10'000'000);
    }
    std::printf("\na keystroke with paint at the end of one line of 108 000 characters: %.3f ms\n",
                typedInLongLine * 1e3);
    std::printf("\nin 1 M lines, to the updated count [ms]: keystroke %.3f, backspace %.3f, "
                "paste one line %.3f; Ctrl+End and paint %.3f; count %d; the text (%lld "
                "units) %.3f\n",
                keystroke * 1e3, backspace * 1e3, paste * 1e3, toEnd * 1e3,
                memo.displayedLineCount(), qlonglong(size), text * 1e3);
    return 0;
}
