// The main window through its controls, as a user drives it: geometry at the running scale,
// the count label and export buttons, opening and exporting real files through the skinned
// dialogs, loads on the worker with progress, cancel and failure, dropped files, and the
// application's title rule, error report and German Qt texts.
#include "CompressedSamples.h"
#include "GzipSample.h"
#include "MemoReference.h"
#include "ModalDriver.h"
#include "UrlCatcher.h"

#include "core/Error.h"
#include "core/load/AddressLoader.h"
#include "core/text/Catalogue.h"
#include "skin/TsBitBtn.h"
#include "skin/TsFileDialog.h"
#include "skin/TsImage.h"
#include "skin/TsLabel.h"
#include "skin/TsMemo.h"
#include "skin/TsSkinProvider.h"
#include "skin/TsWebLabel.h"
#include "ui/Application.h"
#include "ui/Exclusions.h"
#include "ui/MakerSettings.h"
#include "ui/Unit1.h"

#include <QAbstractItemView>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFontInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QTreeView>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <thread>

using testing_support::ModalDriver;

namespace {

// Every displayed line of the memo as the previous memo lays it out; the reference for the
// fast count.
int LaidOutLines(skin::TsMemo& memo)
{
    // The viewport's width is the one the text wraps at; the memo's own would include its frame
    // and scroll bar. This lays out the whole text again, which is too slow for the memo itself
    // but independent of its running count.
    return testing_support::ReferenceLines(memo.text(), memo.font(), memo.viewport()->width());
}

// A file that cannot be opened gives a marker instead of empty bytes, so a missing export is told
// apart from an empty one in the comparison's output.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Replaces what the file held; it is flushed and closed when the function returns. QVERIFY leaves
// only this helper on failure: the test is marked as failed, but its next lines still run.
void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Builds the expected export from scratch, without the program's own writer, so that the two can
// be compared byte by byte.
QByteArray Document(const char* kind, const char* matchType, const QList<QByteArray>& addresses,
                    const QByteArray& reason)
{
    // The breaks are mixed, and that is part of the format under test: a bare CR follows the
    // declaration, each entry's opening tag and each reason, while the remaining lines end in CR
    // LF. An editor or helper that evens them out would break the comparison.
    QByteArray out = QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r<") + kind + ">\r\n";
    for (const QByteArray& address : addresses) {
        out += "  <entry ip=\"" + address + "\" match_type=\"" + matchType +
               "\">\r    <reason><![CDATA[" + reason + "]]></reason>\r  </entry>\r\n";
    }
    return out + "</" + kind + ">\r\n";
}

// A loader that the test steers: it reports `done` of 1000 bytes until the test releases it
// (then it returns `text` or throws `failure`) or the window stops it.
struct GatedLoad {
    // The atomics are shared while the loader runs on the worker and the test on the
    // user-interface thread. The plain members are not protected: the test sets `text`, `failure`
    // and `outOfMemory` before it sets `released`, and the loader reads them only after it has
    // seen that flag.
    std::atomic<std::uint64_t> done{0};
    std::atomic<bool> released{false};
    // Set only where the loader obeyed a stop, so it tells a cancelled load from one that ran to
    // its end.
    std::atomic<bool> sawStop{false};
    // Set on each way out of the loader, whether by return or by exception; it shows that the
    // worker has left the test's code.
    std::atomic<bool> ended{false};
    std::atomic<int> calls{0};
    std::u16string text = u"9.9.9.9\r\n";
    std::string failure;
    bool outOfMemory = false;                 // throws std::bad_alloc instead
    std::vector<std::filesystem::path> paths; // of the last call

    // The loader keeps a pointer to this object, so a test has to see the load end, through
    // waitForLoad() or by destroying the form, before its GatedLoad goes out of scope.
    ui::AddressLoader Loader()
    {
        return [this](const std::vector<std::filesystem::path>& given, core::LoadControl& control) {
            paths = given;
            ++calls;
            // The destructor runs for a return and for each of the throws below, which a plain
            // assignment at the end would miss.
            struct End {
                std::atomic<bool>& ended;
                ~End() { ended = true; }
            } end{ended};
            // `released` is tested before the stop, so a released load runs to its result without
            // asking again whether it was cancelled. Until then it reports about once a
            // millisecond, which lets a test change `done` and watch the bar follow.
            while (!released) {
                control.Progress(done, 1000);
                if (control.Stopped()) {
                    sawStop = true;
                    // This type marks a stop that was asked for; the window then goes back to its
                    // former state without an error report, which the cancel tests check.
                    throw core::LoadCancelled();
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            // Comes before `failure`, so a test may fill in the message and still get the memory
            // error by setting the flag.
            if (outOfMemory) {
                throw std::bad_alloc();
            }
            if (!failure.empty()) {
                throw core::Error(failure);
            }
            return text;
        };
    }
};

// The core's loader on one thread with small chunks, slowed by a millisecond per progress
// report, so that a load of a few megabytes lasts long enough to be watched and stopped.
ui::AddressLoader SlowCoreLoader()
{
    // An 8 MiB log is 2048 chunks of 4096 bytes. At one report per chunk the sleeps alone add
    // about two seconds, enough for the tests to sample the bar and press cancel.
    core::LoadSettings settings;
    settings.chunkSize = 4096;
    settings.threads = 1;
    // The core loader is moved into the lambda, as the returned loader is called long after this
    // function and its settings are gone.
    return [inner = ui::CoreAddressLoader(settings)](const std::vector<std::filesystem::path>& path,
                                                     core::LoadControl& control) {
        // Stands between the core and the window's control for one call. It lives on the worker's
        // stack and holds a reference, so it must not outlast `inner`. Stopped() passes straight
        // through, so a cancel waits for no more than the sleep in progress.
        struct Slow : core::LoadControl {
            explicit Slow(core::LoadControl& control) : m_outer(control) {}
            void Progress(std::uint64_t done, std::uint64_t total) override
            {
                m_outer.Progress(done, total);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            bool Stopped() override { return m_outer.Stopped(); }
            core::LoadControl& m_outer;
        } slow(control);
        return inner(path, slow);
    };
}

// About `megabytes` MiB of access log lines, every address a different one.
void WriteBigLog(const QString& path, int megabytes)
{
    QByteArray text;
    text.reserve(megabytes << 20);
    for (unsigned i = 0; text.size() < (qsizetype(megabytes) << 20); ++i) {
        text += QByteArray::number(10 + (i >> 16)) + '.' + QByteArray::number((i >> 8) & 255) +
                '.' + QByteArray::number(i & 255) + ".1 - - \"GET /forum/ HTTP/1.1\" 200\n";
    }
    WriteFile(path, text);
}

// What a file manager puts on a drag: a text/uri-list, with the URLs as text beside it.
std::unique_ptr<QMimeData> UriList(const QList<QUrl>& urls)
{
    auto mime = std::make_unique<QMimeData>();
    mime->setUrls(urls);
    return mime;
}

std::unique_ptr<QMimeData> PlainText(const QString& text)
{
    auto mime = std::make_unique<QMimeData>();
    mime->setText(text);
    return mime;
}

// A drag entering `target` at its centre and, when accepted, dropped there. The events take
// the way a window sends them: to the widget under the pointer, from where Qt hands an ignored
// drag to the parents that accept drops, and the drop to the one that took the drag.
struct DragOutcome {
    bool entered = false;
    bool dropped = false;
    Qt::DropAction enterAction = Qt::IgnoreAction; // what the source is told, on entering
    Qt::DropAction dropAction = Qt::IgnoreAction;  // and at the drop
};

DragOutcome DragAndDrop(QWidget* target, const QMimeData& mime,
                        Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction)
{
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, offered, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    DragOutcome outcome;
    outcome.entered = enter.isAccepted();
    outcome.enterAction = enter.dropAction();
    if (outcome.entered) {
        QDropEvent drop(at, offered, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        outcome.dropped = drop.isAccepted();
        outcome.dropAction = drop.dropAction();
    } else {
        QDragLeaveEvent leave;
        QApplication::sendEvent(target, &leave);
    }
    return outcome;
}

// A control whose mouse press throws, to reach the application's error report.
class Throwing : public QWidget {
public:
    // Has to be set before the first press, since calling an empty std::function throws an
    // exception of its own.
    std::function<void()> onPress;

protected:
    void mousePressEvent(QMouseEvent*) override
    {
        // Counted before the call, because onPress() throws and nothing after it would run.
        ++presses;
        onPress();
    }

public:
    int presses = 0;
};

} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT

private:
    // Owns the window and, through it, the controls below. A test may destroy it early, as
    // closingDuringALoadStopsIt() does; the plain pointers are then invalid until the next init().
    std::unique_ptr<TForm1> form;
    skin::TsMemo* memo = nullptr;
    skin::TsLabel* count = nullptr;
    skin::TsBitBtn* open = nullptr;
    skin::TsBitBtn* discouraged = nullptr;
    skin::TsBitBtn* banned = nullptr;
    QLineEdit* reason = nullptr;

    // Finds a control at any depth by object name and type; the right name on another type counts
    // as missing. It ends the whole run instead of returning null, since nothing after a missing
    // control could give a useful result.
    template <class T> T* control(const char* name)
    {
        auto* found = form->findChild<T*>(QLatin1String(name));
        if (!found) {
            qFatal("no control %s", name);
        }
        return found;
    }

    // Types at the cursor, one key event per character, so the memo's change handling runs after
    // each of them as it does for a user. A line feed is sent as the Return key. Replacing the
    // text at once is tested through setText() and ReplaceMemoText().
    void typeInMemo(const QString& text)
    {
        memo->setFocus();
        for (const QChar ch : text) {
            if (ch == QLatin1Char('\n')) {
                QTest::keyClick(memo, Qt::Key_Return);
            } else {
                QTest::keyClicks(memo, QString(ch));
            }
        }
    }

    // The two export buttons are expected to agree. As in WriteFile(), a failing comparison leaves
    // only this helper and the test runs on.
    void expectState(const QString& label, bool exportEnabled)
    {
        QCOMPARE(count->text(), label);
        QCOMPARE(discouraged->isEnabled(), exportEnabled);
        QCOMPARE(banned->isEnabled(), exportEnabled);
    }

    // Every control of the window with its place, to show that nothing moved.
    QList<QPair<QString, QRect>> places()
    {
        QList<QPair<QString, QRect>> all;
        for (const QWidget* widget : form->findChildren<QWidget*>()) {
            // Hidden widgets are left out, so the progress panel is missing from a list taken
            // before a load and present in one taken during it. The places are relative to each
            // widget's parent.
            if (!widget->objectName().isEmpty() && widget->isVisible()) {
                all.append({widget->objectName(), widget->geometry()});
            }
        }
        return all;
    }

    // Runs the event loop, which the worker's result needs to reach the window. It returns at once
    // when no load has begun, so after a drop, whose open is queued, a test first waits for
    // Loading() or for the result.
    void waitForLoad() { QTRY_VERIFY_WITH_TIMEOUT(!form->Loading(), 20000); }

    // Drops an empty file `name` in `dir` on the memo with `load` as the loader; returns once
    // the load runs.
    QString startGatedLoad(GatedLoad& load, const QTemporaryDir& dir,
                           const QString& name = QStringLiteral("a.log"))
    {
        form->SetAddressLoader(load.Loader());
        const QString path = dir.filePath(name);
        // The file only has to exist for the window to take the drop; the gated loader does not
        // read it.
        WriteFile(path, "");
        const DragOutcome outcome =
            DragAndDrop(memo->viewport(), *UriList({QUrl::fromLocalFile(path)}));
        // Waits for the loader's own count, which shows that the worker is inside it and not
        // merely that the window has started a load. The count must go from 0 to 1, so each call
        // needs a GatedLoad that has not been used.
        if (!outcome.dropped || !QTest::qWaitFor([&] { return load.calls == 1; })) {
            qWarning("the gated load did not start");
        }
        return path;
    }

    // Chooses `path` in the next file dialog, after checking what it offers: the filter list
    // of "Open IP Liste" (or the one file type of a save dialog) with the first type chosen.
    static void Choose(ModalDriver& driver, const QString& path, const QString& offeredFilter = {},
                       const QString& offeredName = {})
    {
        driver.Then<QFileDialog>([=](QFileDialog& dialog) {
            if (!offeredFilter.isEmpty()) {
                if (dialog.acceptMode() == QFileDialog::AcceptOpen) {
                    // Each type as its description with the patterns Qt matches behind it
                    // (the dialog hides those).
                    QCOMPARE(dialog.nameFilters(),
                             (QStringList{"Text files (*.txt) (*.txt)",
                                          "Log files (*.log *.log.* *.gz *.zst *.xz *.bz2 "
                                          "*.lz4) (*.log *.log.* *.gz *.zst *.xz *.bz2 *.lz4)",
                                          "All files (*) (*)"}));
                } else {
                    QCOMPARE(dialog.nameFilters().size(), 1);
                }
                QVERIFY2(dialog.selectedNameFilter().startsWith(offeredFilter),
                         qPrintable(dialog.selectedNameFilter()));
            }
            if (!offeredName.isEmpty()) {
                QCOMPARE(QFileInfo(dialog.selectedFiles().value(0)).fileName(), offeredName);
            }
            dialog.selectFile(path);
            static_cast<QDialog&>(dialog)
                .accept(); // QFileDialog::accept(), as the Open button runs it
        });
    }

    static void Cancel(ModalDriver& driver)
    {
        driver.Then<QFileDialog>([](QFileDialog& dialog) { dialog.reject(); });
    }

    // Expects the error report: the application title, the error icon, OK alone; with an
    // `owner`, standing over that window.
    static void ExpectError(ModalDriver& driver, QString* text, QWidget* owner = nullptr)
    {
        // `text` is written when the box appears, so the string must live until driver.done()
        // holds. It is stored before the checks, so it can be printed even if one of them fails.
        driver.Then<QMessageBox>([text, owner](QMessageBox& box) {
            *text = box.text();
            if (owner) {
                QCOMPARE(box.parentWidget(), owner);
            }
            QCOMPARE(QThread::currentThread(), QCoreApplication::instance()->thread());
            // Compared with the application's title and not with the window's caption, which may
            // be the path of the file being opened.
            QCOMPARE(box.windowTitle(), ui::Application::Instance()->Title());
            QCOMPARE(box.icon(), QMessageBox::Critical);
            QCOMPARE(box.buttons().size(), 1);
            QCOMPARE(box.standardButtons(), QMessageBox::Ok);
            // Answers as a user would; the click ends the box's event loop and lets the code that
            // reported the error go on.
            QTest::mouseClick(box.button(QMessageBox::Ok), Qt::LeftButton);
        });
    }

private slots:
    void init()
    {
        form = std::make_unique<TForm1>();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        form->activateWindow();
        // Key presses, Tab and the checks of the focus need an active window; being exposed is not
        // enough for them.
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        // Looked up again for each test, as the previous window took its controls with it.
        memo = control<skin::TsMemo>("sMemo1");
        count = control<skin::TsLabel>("sLabel1");
        open = control<skin::TsBitBtn>("sBitBtn1");
        discouraged = control<skin::TsBitBtn>("sBitBtn2");
        banned = control<skin::TsBitBtn>("sBitBtn3");
        reason = control<QLineEdit>("LabeledEdit1");
    }

    // Runs after a failed test too, and does nothing if the test has already destroyed the window.
    void cleanup() { form.reset(); }

    // Run a second time under QT_SCALE_FACTOR=1.5 with VELMORA_EXPECTED_SCALE=1.5: positions
    // and sizes stay at their 96-DPI values in logical pixels and everything is drawn that
    // much larger.
    void geometry()
    {
        const qreal scale =
            qEnvironmentVariable("VELMORA_EXPECTED_SCALE", QStringLiteral("1")).toDouble();
        QCOMPARE(form->devicePixelRatioF(), scale);
        QCOMPARE(form->frameGeometry(), QRect(274, 154, 405, 410));
        QCOMPARE(form->minimumSize(), QSize(405, 410));
        QCOMPARE(form->maximumSize(), QSize(405, 410));
        QCOMPARE(form->contentsRect(), QRect(8, 31, 389, 371));
        const QSize drawn = form->grab().size();
        QVERIFY2(qAbs(drawn.width() - 405 * scale) <= 1 && qAbs(drawn.height() - 410 * scale) <= 1,
                 qPrintable(QStringLiteral("%1x%2").arg(drawn.width()).arg(drawn.height())));

        auto* panel = control<QWidget>("sPanel1");
        QCOMPARE(panel->geometry(), QRect(8, 31, 389, 371));
        struct Place {
            const char* name;
            QRect rect;
        };
        const Place places[] = {
            {"sMemo1", {6, 7, 209, 354}},          {"sBitBtn1", {232, 8, 142, 25}},
            {"sBitBtn2", {232, 39, 142, 25}},      {"sBitBtn3", {232, 70, 142, 25}},
            {"LabeledEdit1", {232, 120, 142, 21}}, {"LabeledEdit1Label", {232, 105, 35, 13}},
            {"sImage1", {239, 147, 121, 127}},     {"sImage2", {328, 298, 40, 40}},
        };
        for (const Place& place : places) {
            auto* widget = control<QWidget>(place.name);
            QCOMPARE(widget->parentWidget(), panel);
            QCOMPARE(widget->geometry(), place.rect);
        }
        // The homepage link grows to the right where the font needs more than 51 pixels
        // for its caption, so that no letter is cut.
        auto* link = control<QLabel>("sWebLabel1");
        QCOMPARE(link->pos(), QPoint(323, 348));
        QCOMPARE(link->height(), 13);
        QVERIFY(link->width() >= 51 && link->width() >= link->sizeHint().width());
        QVERIFY(link->geometry().right() < panel->width());
        // The count label sizes itself to its text, growing to the right.
        QCOMPARE(count->pos(), QPoint(229, 348));
        QCOMPARE(count->height(), 13);

        const QFontInfo font(form->font());
        QCOMPARE(font.family(), QStringLiteral("Tahoma"));
        QCOMPARE(font.pixelSize(), 11);
        QCOMPARE(QFontInfo(memo->font()).family(), QStringLiteral("Tahoma"));
        QCOMPARE(QFontInfo(discouraged->font()).pixelSize(), 11);
    }

    void titleBar()
    {
        // Two titles are kept apart: the window's caption, which the desktop shows and an opened
        // file changes, and the text painted in the skin's title bar.
        const skin::TsSkinProvider& provider = form->SkinProvider();
        QCOMPARE(form->windowTitle(), QStringLiteral("Velmora "));
        QCOMPARE(provider.displayedTitle(), QStringLiteral("Velmora Banned IP addresses Liste"));
        QCOMPARE(provider.titleIconRect().size(), QSize(25, 25));
        QVERIFY(provider.titleIconRect().left() < provider.titleTextRect().left());
        QCOMPARE(provider.addedTitleFont().pixelSize(), 13);
        QVERIFY(provider.addedTitleFont().bold());
        QCOMPARE(provider.addedTitleFont().family(), QStringLiteral("Palatino Linotype"));
        QVERIFY(form->windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(!form->windowIcon().isNull());

        // The caption follows an opened file; the title bar does not.
        form->SetCaption(u"/tmp/list.txt");
        QCOMPARE(form->windowTitle(), QStringLiteral("/tmp/list.txt"));
        QCOMPARE(provider.displayedTitle(), QStringLiteral("Velmora Banned IP addresses Liste"));

        // The close button is the title bar's only button, and it closes the window.
        QCOMPARE(provider.closeButton()->parentWidget()->findChildren<QAbstractButton*>().size(),
                 1);
        // Comes last, because it hides the window that the checks above look at.
        QTest::mouseClick(provider.closeButton(), Qt::LeftButton);
        QVERIFY(!form->isVisible());
    }

    void altF4Closes()
    {
        // The key goes straight to the reason box, past any window manager, so the window itself
        // has to answer it although a child has the focus.
        QTest::keyClick(reason, Qt::Key_F4, Qt::AltModifier);
        QVERIFY(!form->isVisible());
    }

    void theSystemMenuHasExclusionsAndCloseAndAltSpaceOpensIt()
    {
        QTest::keyClick(reason, Qt::Key_Space, Qt::AltModifier);
        auto* menu = form->findChild<QMenu*>(QStringLiteral("systemMenu"));
        QVERIFY(menu && menu->isVisible());
        QList<QAction*> actions = menu->actions();
        QCOMPARE(actions.size(), 4);
        QCOMPARE(actions[0]->text(), QStringLiteral("Exclusions…"));
        QCOMPARE(actions[1]->text(), QStringLiteral("Export…"));
        actions.removeAt(1);
        QVERIFY(actions[1]->isSeparator());
        QCOMPARE(actions[2]->text(), QStringLiteral("Schließen"));
        menu->close();

        // "Exclusions…" opens its window with the rules kept in the settings.
        ui::WriteRuleSettings(*ui::UserSettings(), {{}, true, {}});
        ModalDriver driver;
        bool special = false;
        driver.Then<TExclusions>([&](TExclusions& window) {
            special = window.Rules().excludeSpecial;
            window.reject();
        });
        actions[0]->trigger();
        QTRY_VERIFY(driver.done());
        QCOMPARE(driver.unexpected(), 0);
        QVERIFY(special);
        ui::WriteRuleSettings(*ui::UserSettings(), {});

        actions[2]->trigger();
        QVERIFY(!form->isVisible());
    }

    void tabOrderSkipsDisabledButtonsAndNoButtonIsDefault()
    {
        memo->setFocus();
        // Sends Tab to whatever has the focus at that moment, n times, and returns the names of
        // the controls reached. It also shows that Tab leaves the memo instead of being typed into
        // it.
        const auto tabs = [](int n) {
            QStringList names;
            for (int i = 0; i < n; ++i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                names << QApplication::focusWidget()->objectName();
            }
            return names;
        };
        // With an empty memo both export buttons are disabled and three steps lead back to the
        // memo. After text is typed, five do.
        QCOMPARE(tabs(3), (QStringList{"sBitBtn1", "LabeledEdit1", "sMemo1"}));
        typeInMemo(QStringLiteral("1.2.3.4"));
        QCOMPARE(tabs(5),
                 (QStringList{"sBitBtn1", "sBitBtn2", "sBitBtn3", "LabeledEdit1", "sMemo1"}));
        for (auto* button : {open, discouraged, banned}) {
            QVERIFY(!button->isDefault());
            QVERIFY(!button->autoDefault());
            QVERIFY(!button->text().contains(QLatin1Char('&')));
        }
        // Enter in the memo starts a new line instead of pressing a button.
        QTest::keyClick(memo, Qt::Key_Return);
        QCOMPARE(memo->text(), QStringLiteral("1.2.3.4\r\n"));
    }

    void theMemoHasTheSystemsEditMenu()
    {
        // Sent to the viewport, the widget that is under the pointer in a scroll area, with the
        // same point in local and in screen coordinates.
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10),
                                memo->mapToGlobal(QPoint(10, 10)));
        QApplication::sendEvent(memo->viewport(), &event);
        auto* menu = form->findChild<QMenu*>(QStringLiteral("sMemoMenu"));
        QVERIFY(menu);
        QStringList commands;
        for (const QAction* action : menu->actions()) {
            if (!action->isSeparator()) {
                commands << action->text();
            }
        }
        QCOMPARE(commands, (QStringList{"&Rückgängig", "&Ausschneiden", "&Kopieren", "&Einfügen",
                                        "&Löschen", "Alles &markieren"}));
        menu->close();
    }

    void countAndButtons_data()
    {
        QTest::addColumn<QString>("typed"); // "\n" is the Enter key
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("first character") << "1"
                                         << "Total Ip : 1" << true;
        QTest::newRow("two lines") << "1.2.3.4\n5.6.7.8"
                                   << "Total Ip : 2" << true;
        QTest::newRow("two lines, final break") << "1.2.3.4\n5.6.7.8\n"
                                                << "Total Ip : 2" << true;
        QTest::newRow("one line, two breaks") << "1.2.3.4\n\n"
                                              << "Total Ip : 2" << true;
        QTest::newRow("only a break") << "\n"
                                      << "Total Ip : 1" << true;
        QTest::newRow("only blanks") << "   "
                                     << "Total Ip : 1" << true;
        // Sixty characters without a blank do not fit into the 209 pixel wide memo, so one typed
        // line is shown, and counted, as two.
        QTest::newRow("a word wider than the memo wraps")
            << QStringLiteral("123456789.").repeated(6) << "Total Ip : 2" << true;
    }

    void countAndButtons()
    {
        QFETCH(QString, typed);
        QFETCH(QString, label);
        QFETCH(bool, enabled);
        // A new window starts with an empty list and no export, although its reason box is already
        // filled.
        expectState(QStringLiteral("Total Ip : 0"), false);
        typeInMemo(typed);
        expectState(label, enabled);
        // The label could agree with a wrong count by chance, so the memo's count is also held
        // against a full layout of the same text.
        QCOMPARE(memo->displayedLineCount(), LaidOutLines(*memo));
    }

    void deletingTheLastCharacterDisablesExport()
    {
        typeInMemo(QStringLiteral("1"));
        expectState(QStringLiteral("Total Ip : 1"), true);
        // Takes the text back to empty through an edit, which has to update the label and buttons
        // just as typing does.
        QTest::keyClick(memo, Qt::Key_Backspace);
        expectState(QStringLiteral("Total Ip : 0"), false);
    }

    // The buttons are worked out from the memo and the reason, but only when the memo changes.
    // Enter brings the emptied reason into effect and switches them off; the label stays at 1
    // because a final break adds no line. Once the reason is typed again, the "5" both starts the
    // second line and switches them on.
    void theReasonCountsOnlyWhenTheMemoChanges()
    {
        typeInMemo(QStringLiteral("1.2.3.4"));
        reason->clear();
        expectState(QStringLiteral("Total Ip : 1"),
                    true); // emptying the reason alone changes nothing
        typeInMemo(QStringLiteral("\n"));
        expectState(QStringLiteral("Total Ip : 1"), false);
        QTest::keyClicks(reason, QStringLiteral("Spam"));
        expectState(QStringLiteral("Total Ip : 1"), false); // nor does typing one again
        typeInMemo(QStringLiteral("5"));
        expectState(QStringLiteral("Total Ip : 2"), true);
    }

    void replacingLinesIsOneChangeAndTheSameTextNone()
    {
        QSignalSpy changes(memo, &skin::TsMemo::changed);
        // However many lines are replaced, the memo reports one change, so the label and buttons
        // are worked out once and not line by line.
        form->ReplaceMemoText(u"1.2.3.4\r\n5.6.7.8\r\n9.9.9.9\r\n");
        QCOMPARE(changes.size(), 1);
        QCOMPARE(form->MemoText(), std::u16string(u"1.2.3.4\r\n5.6.7.8\r\n9.9.9.9\r\n"));
        expectState(QStringLiteral("Total Ip : 3"), true);
        form->ReplaceMemoText(u"1.2.3.4\r\n5.6.7.8\r\n9.9.9.9\r\n");
        // setText() tells by its result whether anything changed. The same text gives false and no
        // signal, so the count of changes stays at 1.
        QVERIFY(!memo->setText(QStringLiteral("1.2.3.4\r\n5.6.7.8\r\n9.9.9.9\r\n")));
        QCOMPARE(changes.size(), 1);
        form->ReplaceMemoText({});
        QCOMPARE(changes.size(), 2);
        expectState(QStringLiteral("Total Ip : 0"), false);
        QCOMPARE(form->MemoText(), std::u16string());
    }

    void memoTextIsExactlyWhatTheMemoHolds()
    {
        typeInMemo(QStringLiteral("1.2.3.4\n5.6.7.8"));
        QCOMPARE(form->MemoText(), std::u16string(u"1.2.3.4\r\n5.6.7.8"));
        // Characters Qt's plain-text export would rewrite reach the core unchanged.
        memo->setText(QString::fromUtf16(u"1.2.3.4\u00A05\u2028x"));
        QCOMPARE(form->MemoText(), std::u16string(u"1.2.3.4\u00A05\u2028x"));
    }

    // The count is kept per change; after any series of edits it equals a full layout.
    void countFollowsEveryEdit()
    {
        // The fixed seed repeats the same edits in each run, so the step number in a failure
        // message is enough to find the edit again.
        QRandomGenerator random(4);
        // Picked for the places where a running count can slip: a word wider than the memo, a long
        // run of short words, a tab, a character made of two UTF-16 units, empty lines, and
        // U+2028, which breaks a line without starting a new paragraph.
        const QStringList pieces = {
            QStringLiteral("1.2.3.4"),
            QStringLiteral("\n"),
            QStringLiteral(" "),
            QStringLiteral("10.20.30.40\n"),
            QStringLiteral("\t"),
            QStringLiteral("x").repeated(45),
            QStringLiteral("a b c d e f g h i j k l m n o p q r s t u v w x y z "),
            QString::fromUtf16(u"\u00e9\u4e2d\U0001F600"),
            QStringLiteral("\n\n"),
            QString::fromUtf16(u"1.2\u20283.4")};
        for (int step = 0; step < 300; ++step) {
            // Cursor positions count a line break as one character, but text() spells it CR LF.
            // Without the removal "1\r\n2" would give 4 instead of 3, and `at` could lie behind
            // the end.
            const int length = int(memo->text().remove(QLatin1Char('\r')).size());
            const int at = int(random.bounded(length + 1));
            memo->setSelection(at, at);
            // True for steps 49, 99 and so on up to 299, six whole texts among the single edits.
            if (step % 50 == 49) {
                // A whole new text, as opening a file sets it; U+2029 also starts a block.
                QString text;
                for (int i = 0; i < 40; ++i) {
                    text += pieces[int(random.bounded(qsizetype(pieces.size())))];
                }
                memo->setText(step == 99 ? text + QChar::ParagraphSeparator + text : text);
            } else if (random.bounded(3) == 0 && length > 0) {
                memo->setSelection(memo->cursorPosition(), int(random.bounded(length + 1)));
                memo->deleteSelection();
            } else {
                memo->insertPlainText(pieces[int(random.bounded(qsizetype(pieces.size())))]);
            }
            // Checked after each step and not once at the end, so a slip is caught at the edit
            // that caused it and cannot be evened out by a later one.
            if (memo->displayedLineCount() != LaidOutLines(*memo)) {
                QFAIL(qPrintable(QStringLiteral("step %1: %2 counted, %3 displayed in %4")
                                     .arg(step)
                                     .arg(memo->displayedLineCount())
                                     .arg(LaidOutLines(*memo))
                                     .arg(memo->text())));
            }
        }
        // Undo changes the text without going through any of the calls used above.
        memo->undo();
        QCOMPARE(memo->displayedLineCount(), LaidOutLines(*memo));
    }

    void openingAFileShowsTheAddressesThatOccurOnce()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("log.txt"));
        WriteFile(path, "1.2.3.4 GET /\r\n5.6.7.8 POST\n1.2.3.4 again\r9.9.9.9 and 300.1.1.1");
        typeInMemo(QStringLiteral("old list"));
        ModalDriver driver;
        Choose(driver, path, QStringLiteral("Text files (*.txt)"));
        // The click returns when the dialog has closed, so the driver is already done on the next
        // line. The reading itself goes on in a worker and has to be waited for.
        QTest::mouseClick(open, Qt::LeftButton);
        QVERIFY(driver.done());
        waitForLoad();
        QCOMPARE(driver.unexpected(), 0);
        QCOMPARE(memo->text(), QStringLiteral("5.6.7.8\r\n9.9.9.9\r\n"));
        QCOMPARE(form->windowTitle(), path);
        expectState(QStringLiteral("Total Ip : 2"), true);
    }

    void aFileWithoutAddressesLeavesAnEmptyList()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("quiet.txt"));
        // A byte order mark, a number with three parts and one with 256 in it: none of them may be
        // taken for an address. The load still succeeds, so its empty result replaces the typed
        // list.
        WriteFile(path, "\xEF\xBB\xBFno address here, only 1.2.3 and 256.1.1.1\r\n");
        typeInMemo(QStringLiteral("1.2.3.4"));
        ModalDriver driver;
        Choose(driver, path);
        QTest::mouseClick(open, Qt::LeftButton);
        QVERIFY(driver.done());
        waitForLoad();
        QCOMPARE(driver.unexpected(), 0);
        QCOMPARE(memo->text(), QString());
        QCOMPARE(form->windowTitle(), path);
        expectState(QStringLiteral("Total Ip : 0"), false);
    }

    void cancellingTheOpenDialogChangesNothing()
    {
        typeInMemo(QStringLiteral("1.2.3.4"));
        ModalDriver driver;
        Cancel(driver);
        QTest::mouseClick(open, Qt::LeftButton);
        QVERIFY(driver.done());
        // Also shows that no error box followed the cancelled dialog.
        QCOMPARE(driver.unexpected(), 0);
        QCOMPARE(memo->text(), QStringLiteral("1.2.3.4"));
        QCOMPARE(form->windowTitle(), QStringLiteral("Velmora "));
        expectState(QStringLiteral("Total Ip : 1"), true);
    }

    void aFileThatCannotBeOpenedIsReportedAndTheProgramRunsOn()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("missing.txt"));
        typeInMemo(QStringLiteral("1.2.3.4"));
        ModalDriver driver;
        QString shown;
        Choose(driver, path);
        ExpectError(driver, &shown, form.get());
        QTest::mouseClick(open, Qt::LeftButton);
        QTRY_VERIFY(driver.done());
        QCOMPARE(driver.unexpected(), 0);
        QCOMPARE(memo->text(), QStringLiteral("1.2.3.4")); // the list stays
        const QString start =
            QStringLiteral("Datei ") + path + QStringLiteral(" kann nicht geöffnet werden. ");
        QVERIFY2(shown.startsWith(start) && shown.size() > start.size() + 1, qPrintable(shown));
        QVERIFY2(shown.endsWith(QLatin1Char('.')) && !shown.endsWith(QStringLiteral("..")),
                 qPrintable(shown));
        // The caption changes with the list only.
        QCOMPARE(form->windowTitle(), QStringLiteral("Velmora "));
        QTRY_COMPARE(QApplication::activeWindow(), form.get()); // and the focus is back
        QVERIFY(form->isVisible());
    }

    void exportWritesTheDocumentByteForByte_data()
    {
        QTest::addColumn<int>("button");
        // The file name is used twice, as the name the dialog must offer and as the name of the
        // file to write.
        QTest::addColumn<QString>("offered");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("discouraged")
            << 2 << "discouraged_ips.xml"
            << Document("discouraged_ips", "discouraged", {"1.2.3.4", "5.6.7.8"}, "Spam");
        QTest::newRow("banned") << 3 << "banned_ips.xml"
                                << Document("banned_ips", "banned", {"1.2.3.4", "5.6.7.8"}, "Spam");
    }

    void exportWritesTheDocumentByteForByte()
    {
        QFETCH(int, button);
        QFETCH(QString, offered);
        QFETCH(QByteArray, expected);
        QTemporaryDir dir;
        const QString list = dir.filePath(QStringLiteral("list.txt"));
        const QString target = dir.filePath(offered);
        WriteFile(list, "1.2.3.4\r\n5.6.7.8\r\n");
        ModalDriver driver;
        Choose(driver, list);
        QTest::mouseClick(open, Qt::LeftButton);
        // The export buttons are disabled while a load runs, so the click further down would do
        // nothing without this wait.
        waitForLoad();
        // Checks that the save dialog offers the fixed name, both as its file type and in its name
        // box, before the target is chosen.
        Choose(driver, target, offered, offered);
        QTest::mouseClick(button == 2 ? discouraged : banned, Qt::LeftButton);
        QVERIFY(driver.done());
        QCOMPARE(driver.unexpected(), 0);
        QCOMPARE(ReadAll(target), expected);
        // Counted apart from Document(), so that a slip in the helper shows: 58 bytes for the
        // declaration and opening tag, two entries of 98 and 20 for the closing tag make 274.
        // "banned" is 5 letters shorter than "discouraged" in four places, which gives 254.
        QCOMPARE(expected.size(), button == 2 ? 274 : 254);
        // The next open dialog offers the saved path with ".xml" appended.
        QCOMPARE(form->findChild<skin::TsFileDialog*>(QStringLiteral("sOpenDialog1"))->fileName(),
                 target + QStringLiteral(".xml"));
    }

    // A name typed into the save dialog is taken as typed: no extension is added and an existing
    // file of that name is replaced without a question. The next open dialog then shows that
    // name with ".xml" appended in its name box.
    void aTypedNameIsSavedAsTypedOverAnExistingFile()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("mylist"));
        WriteFile(target, "an older file that is longer than nothing");
        typeInMemo(QStringLiteral("1.2.3.4"));
        ModalDriver driver;
        driver.Then<QFileDialog>([&](QFileDialog& dialog) {
            dialog.setDirectory(dir.path());
            // This is the object name that Qt's own dialog gives its name box.
            auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            name->setFocus();
            name->selectAll();
            QTest::keyClicks(name, QStringLiteral("mylist"));
            // A dialog that asked before replacing would stay open: end it instead of hanging.
            QTimer::singleShot(2000, &dialog, [&dialog] { dialog.reject(); });
            // Queued, so that the key arrives after this step has returned and the driver has
            // marked the dialog as handled. Pressed here directly, it would close the dialog while
            // the step is still running.
            QMetaObject::invokeMethod(
                name, [name] { QTest::keyClick(name, Qt::Key_Return); }, Qt::QueuedConnection);
        });
        QString offered;
        QString folder;
        // The second step looks at the dialog of the click on Open. Nothing is loaded, since it
        // only reads the name and the folder and then rejects.
        driver.Then<QFileDialog>([&](QFileDialog& dialog) {
            offered = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
            folder = dialog.directory().absolutePath();
            dialog.reject();
        });
        // Each click returns when its dialog is closed, so the save is complete before the open
        // dialog asks for its name.
        QTest::mouseClick(discouraged, Qt::LeftButton);
        QTest::mouseClick(open, Qt::LeftButton);
        QVERIFY(driver.done());
        QCOMPARE(driver.unexpected(), 0);
        QCOMPARE(ReadAll(target), Document("discouraged_ips", "discouraged", {"1.2.3.4"}, "Spam"));
        QVERIFY(!QFile::exists(target + QStringLiteral(".xml")));
        QCOMPARE(offered, QStringLiteral("mylist.xml"));
        QCOMPARE(folder, QDir(dir.path()).absolutePath());
    }

    void cancellingTheSaveDialogWritesNothing()
    {
        QTemporaryDir dir;
        typeInMemo(QStringLiteral("1.2.3.4"));
        ModalDriver driver;
        Cancel(driver);
        QTest::mouseClick(discouraged, Qt::LeftButton);
        QVERIFY(driver.done());
        QCOMPARE(driver.unexpected(), 0);
        QVERIFY(QDir(dir.path()).isEmpty());
        // The open dialog takes over a name only after a save, so here it is still empty.
        QCOMPARE(form->findChild<skin::TsFileDialog*>(QStringLiteral("sOpenDialog1"))->fileName(),
                 QString());
    }

    void aFileThatCannotBeCreatedIsReported()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("no/such/folder/banned_ips.xml"));
        typeInMemo(QStringLiteral("1.2.3.4"));
        ModalDriver driver;
        QString shown;
        Choose(driver, target);
        ExpectError(driver, &shown, form.get());
        // The export runs within the click, unlike a load, so the report has been answered by the
        // time the click returns and needs no waiting.
        QTest::mouseClick(banned, Qt::LeftButton);
        QVERIFY(driver.done());
        QCOMPARE(driver.unexpected(), 0);
        const QString start =
            QStringLiteral("Datei \"") + target + QStringLiteral("\" kann nicht erstellt werden. ");
        QVERIFY2(shown.startsWith(start) && shown.endsWith(QLatin1Char('.')), qPrintable(shown));
        QCOMPARE(memo->text(), QStringLiteral("1.2.3.4"));
        // The failed save must not leave its name behind for the next open dialog.
        QCOMPARE(form->findChild<skin::TsFileDialog*>(QStringLiteral("sOpenDialog1"))->fileName(),
                 QString());
    }

    // While a load runs: progress over the logo from 0.3 s on, moving nothing; the buttons
    // take no input, the memo is read-only; "Abbrechen" puts everything back as it was.
    void aLoadShowsProgressAndCancelPutsEverythingBack()
    {
        typeInMemo(QStringLiteral("1.2.3.4"));
        GatedLoad load;
        form->SetAddressLoader(load.Loader());
        const auto before = places();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("big.log"));
        WriteFile(path, "1.2.3.4");
        ModalDriver driver;
        Choose(driver, path);
        QElapsedTimer clock;
        QTest::mouseClick(open, Qt::LeftButton);
        clock.start();
        QVERIFY(driver.done());
        QVERIFY(form->Loading());
        QCOMPARE(form->windowTitle(), path);
        auto* panel = control<QWidget>("loadPanel");
        auto* state = control<QLabel>("loadStateLabel");
        auto* bar = control<QProgressBar>("loadProgressBar");
        auto* cancel = control<skin::TsBitBtn>("cancelLoadButton");
        if (clock.elapsed() < 250) {
            QVERIFY(panel->isHidden()); // a short load shows nothing
        }
        // Before the first byte is counted the panel says what the load does, the bar busy.
        QTRY_VERIFY(panel->isVisible());
        QVERIFY(clock.elapsed() >= 290);
        QCOMPARE(state->text(), QStringLiteral("Opening the file…"));
        QCOMPARE(bar->maximum(), 0);
        panel->grab().save(QStringLiteral("load-first-phase.png")); // for a look
        // Each thing a load says fits its line.
        for (const QString& text :
             {QStringLiteral("Opening the file…"), QStringLiteral("Opening the files…"),
              QStringLiteral("Reading the exclusions…"), QStringLiteral("Reading the file:")}) {
            QVERIFY2(QFontMetrics(state->font()).horizontalAdvance(text) <= state->width(),
                     qPrintable(text));
        }
        load.done = 420;
        QTRY_COMPARE(bar->value(), 42);
        QCOMPARE(bar->text(), QStringLiteral("42 %"));
        QCOMPARE(state->text(), QStringLiteral("Reading the file:"));
        // A standard cancel button: the platform's caption, as in every other dialog.
        QCOMPARE(cancel->text(), ui::PlatformButtonText(QDialogButtonBox::Cancel));
        if (ui::Application::Instance()->QtTranslationLoaded()) {
            QCOMPARE(cancel->text().remove(u'&'), QStringLiteral("Abbrechen"));
        }
        // Over the logo and above it, and every other control where it was.
        QCOMPARE(panel->geometry(), QRect(232, 147, 142, 127));
        const QWidget* onTop = panel->parentWidget()->childAt(panel->geometry().center());
        QVERIFY(onTop == panel || panel->isAncestorOf(onTop));
        auto after = places();
        after.removeIf([](const auto& place) {
            return place.first == QLatin1String("loadPanel") ||
                   place.first == QLatin1String("loadStateLabel") ||
                   place.first == QLatin1String("loadProgressBar") ||
                   place.first == QLatin1String("cancelLoadButton");
        });
        QCOMPARE(after, before);
        // No input for the buttons, none typed into the memo, but the memo can be copied from.
        for (auto* button : {open, discouraged, banned}) {
            QVERIFY(!button->isEnabled());
        }
        QVERIFY(memo->isReadOnly());
        typeInMemo(QStringLiteral("5"));
        QCOMPARE(memo->text(), QStringLiteral("1.2.3.4"));
        // The About picture still opens the About window.
        QWidget about(form.get(), Qt::Dialog);
        ui::Form2 = &about;
        bool aboutShown = false;
        driver.Then<QWidget>([&](QWidget& shown) {
            aboutShown = &shown == &about && about.isModal();
            about.hide();
        });
        QTest::mouseClick(control<skin::TsImage>("sImage2"), Qt::LeftButton);
        ui::Form2 = nullptr;
        QVERIFY(aboutShown);
        QVERIFY(form->Loading());
        QTest::mouseClick(cancel, Qt::LeftButton);
        waitForLoad();
        QVERIFY(load.sawStop);
        QCOMPARE(form->windowTitle(), QStringLiteral("Velmora "));
        QCOMPARE(memo->text(), QStringLiteral("1.2.3.4"));
        expectState(QStringLiteral("Total Ip : 1"), true);
        QVERIFY(open->isEnabled());
        QVERIFY(!memo->isReadOnly());
        QVERIFY(panel->isHidden());
        QCOMPARE(driver.unexpected(), 0);
    }

    // Esc cancels a load wherever the focus is in the window, and does nothing otherwise.
    void escCancelsOnlyWhileLoading_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::newRow("memo") << "sMemo1";
        QTest::newRow("reason") << "LabeledEdit1";
    }

    void escCancelsOnlyWhileLoading()
    {
        QFETCH(QString, focus);
        auto* target = control<QWidget>(focus.toLatin1().constData());
        target->setFocus();
        // First without a load: the window stays open and the reason keeps its text.
        QTest::keyClick(target, Qt::Key_Escape);
        QVERIFY(form->isVisible());
        QCOMPARE(reason->text(), QStringLiteral("Spam"));

        GatedLoad load;
        QTemporaryDir dir;
        startGatedLoad(load, dir);
        QVERIFY(form->Loading());
        // The focus is set again because starting the load may have moved it.
        target->setFocus();
        QTest::keyClick(target, Qt::Key_Escape);
        waitForLoad();
        QVERIFY(load.sawStop);
        QCOMPARE(form->windowTitle(), QStringLiteral("Velmora "));
        QCOMPARE(memo->text(), QString());
        // The key cancelled the load and did nothing to the control that had the focus.
        QCOMPARE(reason->text(), QStringLiteral("Spam"));
    }

    // A loader's failure arrives on the user-interface thread as the error report over the
    // window; the list stays, and so does the caption that goes with it.
    void aFailedLoadIsReportedOverTheWindowAndKeepsTheList_data()
    {
        QTest::addColumn<bool>("outOfMemory");
        QTest::addColumn<QString>("expected");
        QTest::newRow("read error")
            << false << "Datei x kann nicht gelesen werden. Eingabe-/Ausgabefehler.";
        // Memory runs out on the worker: the platform's text, not the exception's class name.
        QTest::newRow("out of memory") << true << "Zu wenig Arbeitsspeicher.";
    }

    void aFailedLoadIsReportedOverTheWindowAndKeepsTheList()
    {
        QFETCH(bool, outOfMemory);
        QFETCH(QString, expected);
        typeInMemo(QStringLiteral("1.2.3.4"));
        GatedLoad load;
        load.failure = "Datei x kann nicht gelesen werden. Eingabe-/Ausgabefehler";
        load.outOfMemory = outOfMemory;
        form->SetAddressLoader(load.Loader());
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("broken.log"));
        WriteFile(path, "");
        ModalDriver driver;
        QString shown;
        Choose(driver, path);
        ExpectError(driver, &shown, form.get());
        QTest::mouseClick(open, Qt::LeftButton);
        load.released = true;
        QTRY_VERIFY(driver.done());
        QCOMPARE(driver.unexpected(), 0);
        QCOMPARE(shown, expected);
        waitForLoad();
        QCOMPARE(memo->text(), QStringLiteral("1.2.3.4"));
        QCOMPARE(form->windowTitle(), QStringLiteral("Velmora "));
        expectState(QStringLiteral("Total Ip : 1"), true);
        QVERIFY(open->isEnabled());
    }

    // Closing the window stops the load; the window is gone within a second.
    void closingDuringALoadStopsIt_data()
    {
        // The gated loader can tell that it was stopped and left; the core's shows that real
        // reading ends in time as well.
        QTest::addColumn<bool>("coreLoader");
        QTest::newRow("gated") << false;
        QTest::newRow("core loader") << true;
    }

    void closingDuringALoadStopsIt()
    {
        QFETCH(bool, coreLoader);
        GatedLoad load;
        QTemporaryDir dir;
        if (coreLoader) {
            const QString path = dir.filePath(QStringLiteral("big.log"));
            WriteBigLog(path, 8);
            form->SetAddressLoader(SlowCoreLoader());
            QVERIFY(DragAndDrop(memo->viewport(), *UriList({QUrl::fromLocalFile(path)})).dropped);
            // The open is queued behind the drop, so the load has not begun when the drop returns.
            QTRY_VERIFY(form->Loading());
            // Lets the reading get under way, so that the stop meets it in the middle and not at
            // the start.
            QTest::qWait(100);
        } else {
            startGatedLoad(load, dir);
        }
        QVERIFY(form->Loading());
        QElapsedTimer clock;
        clock.start();
        QVERIFY(form->close());
        // The time includes the destructor, because that is where a worker still running would
        // hold things up.
        form.reset();
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        if (!coreLoader) {
            QVERIFY(load.sawStop);
            // Read straight after the reset, without waiting: the form may not be gone while its
            // worker is still inside the loader.
            QVERIFY(load.ended);
        }
    }

    // The core's loader behind the window: the percentage grows while the file is read, and
    // a cancel ends the load at once and puts the caption back.
    void theCoreLoadShowsItsProgressAndStopsWhenCancelled()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("big.log"));
        WriteBigLog(path, 8);
        typeInMemo(QStringLiteral("1.2.3.4"));
        form->SetAddressLoader(SlowCoreLoader());
        QVERIFY(DragAndDrop(memo->viewport(), *UriList({QUrl::fromLocalFile(path)})).dropped);
        auto* panel = control<QWidget>("loadPanel");
        auto* bar = control<QProgressBar>("loadProgressBar");
        QTRY_VERIFY(panel->isVisible());
        QList<int> seen;
        for (int i = 0; i < 10; ++i) {
            QTest::qWait(60);
            seen << bar->value();
        }
        QVERIFY(std::is_sorted(seen.begin(), seen.end()));
        QVERIFY2(seen.front() < seen.back() && seen.back() < 100,
                 qPrintable(QString::number(seen.front()) + u' ' + QString::number(seen.back())));
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(control<skin::TsBitBtn>("cancelLoadButton"), Qt::LeftButton);
        waitForLoad();
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(form->windowTitle(), QStringLiteral("Velmora "));
        QCOMPARE(memo->text(), QStringLiteral("1.2.3.4"));
        expectState(QStringLiteral("Total Ip : 1"), true);
    }

    // A gzip log opens as its text; a truncated one is refused with its name and the list stays.
    void aGzipFileOpensAndADamagedOneIsRefused()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("access.log.2.gz"));
        const std::string gzip = testing_support::GzipMember("1.2.3.4 a\n5.6.7.8 b\n1.2.3.4 c\n");
        WriteFile(path, QByteArray(gzip.data(), qsizetype(gzip.size())));
        DragAndDrop(memo->viewport(), *UriList({QUrl::fromLocalFile(path)}));
        // The load of so small a file may be over before the first look, so its result counts as
        // well; waiting for Loading() alone could miss it.
        QTRY_VERIFY(form->Loading() || !memo->text().isEmpty());
        waitForLoad();
        QCOMPARE(memo->text(), QStringLiteral("5.6.7.8\r\n"));

        // A gzip member ends with a checksum and a four-byte length. Cutting four bytes removes
        // the length and leaves the compressed text whole, so only a reader that insists on the
        // trailer notices.
        WriteFile(path, QByteArray(gzip.data(), qsizetype(gzip.size() - 4)));
        ModalDriver driver;
        QString shown;
        Choose(driver, path);
        ExpectError(driver, &shown, form.get());
        QTest::mouseClick(open, Qt::LeftButton);
        QTRY_VERIFY(driver.done());
        QCOMPARE(driver.unexpected(), 0);
        QVERIFY2(shown.contains(path) && shown.contains(QStringLiteral("gzip")), qPrintable(shown));
        waitForLoad();
        QCOMPARE(memo->text(), QStringLiteral("5.6.7.8\r\n"));
        QCOMPARE(form->windowTitle(), path);
    }

    // A zstd log chosen in the open dialog opens as its text; an xz one, whose check is altered,
    // is refused naming the file and the format.
    void aZstdFileOpensThroughTheDialogAndADamagedXzOneIsRefused()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("access.log.3.zst"));
        const std::string text = "1.2.3.4 a\n5.6.7.8 b\n1.2.3.4 c\n9.9.9.9\n";
        const std::string zstd = testing_support::ZstdFrame(text);
        WriteFile(path, QByteArray(zstd.data(), qsizetype(zstd.size())));
        {
            ModalDriver driver;
            Choose(driver, path, QStringLiteral("Text files (*.txt)"));
            QTest::mouseClick(open, Qt::LeftButton);
            QVERIFY(driver.done());
            waitForLoad();
            QCOMPARE(driver.unexpected(), 0);
            QCOMPARE(memo->text(), QStringLiteral("5.6.7.8\r\n9.9.9.9\r\n"));
            QCOMPARE(form->windowTitle(), path);
        }

        const QString xzPath = dir.filePath(QStringLiteral("access.log.4.xz"));
        std::string xz = testing_support::XzStream(text);
        xz[xz.size() / 2] = static_cast<char>(xz[xz.size() / 2] ^ 0x55);
        WriteFile(xzPath, QByteArray(xz.data(), qsizetype(xz.size())));
        ModalDriver failing;
        QString shown;
        Choose(failing, xzPath);
        ExpectError(failing, &shown, form.get());
        QTest::mouseClick(open, Qt::LeftButton);
        QTRY_VERIFY(failing.done());
        QCOMPARE(failing.unexpected(), 0);
        QVERIFY2(shown.contains(xzPath) && shown.contains(QStringLiteral("(xz)")),
                 qPrintable(shown));
        waitForLoad();
        QCOMPARE(memo->text(), QStringLiteral("5.6.7.8\r\n9.9.9.9\r\n"));
    }

    // One local file dropped anywhere on the window, the memo included, opens as through the
    // dialog: the core's loader, the full path as the caption.
    void droppingOneFileOpensIt_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("memo") << "sMemo1";
        QTest::newRow("logo") << "sImage1";
        QTest::newRow("count label") << "sLabel1";
    }

    void droppingOneFileOpensIt()
    {
        QFETCH(QString, where);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("access.log.1"));
        WriteFile(path, "1.2.3.4 a\n5.6.7.8 b\n1.2.3.4 c\n");
        QWidget* target = control<QWidget>(where.toLatin1().constData());
        if (target == memo) {
            // In a scroll area the viewport lies under the pointer, so that is where a real drag
            // would arrive.
            target = memo->viewport();
        }
        const DragOutcome outcome = DragAndDrop(target, *UriList({QUrl::fromLocalFile(path)}));
        QVERIFY(outcome.entered && outcome.dropped);
        QTRY_VERIFY(form->Loading() || memo->text() == QStringLiteral("5.6.7.8\r\n"));
        waitForLoad();
        QCOMPARE(memo->text(), QStringLiteral("5.6.7.8\r\n"));
        QCOMPARE(form->windowTitle(), path);
        expectState(QStringLiteral("Total Ip : 1"), true);
    }

    // The open dialog takes several files, typed as a quoted list or selected together; they
    // are one log, and the caption counts the others.
    void theOpenDialogTakesSeveralFiles()
    {
        QTemporaryDir dir;
        const QString first = dir.filePath(QStringLiteral("access.log"));
        const QString second = dir.filePath(QStringLiteral("access.log.1"));
        WriteFile(first, "1.2.3.4 a\n5.6.7.8 b\n");
        WriteFile(second, "1.2.3.4 c\n9.9.9.9 d\n");
        ModalDriver driver;
        driver.Then<QFileDialog>([&](QFileDialog& dialog) {
            const auto* list = dialog.findChild<QAbstractItemView*>(QStringLiteral("listView"));
            // Without this selection mode a user could still type several names but not mark them
            // in the list.
            QVERIFY(list && list->selectionMode() == QAbstractItemView::ExtendedSelection);
            // Set before the names, which carry no folder and are looked up in the dialog's
            // current one.
            dialog.setDirectory(dir.path());
            dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
                ->setText(QStringLiteral("\"access.log\" \"access.log.1\""));
            static_cast<QDialog&>(dialog).accept();
        });
        QTest::mouseClick(open, Qt::LeftButton);
        QTRY_VERIFY(driver.done());
        QCOMPARE(driver.unexpected(), 0);
        waitForLoad();
        QCOMPARE(memo->text(), QStringLiteral("5.6.7.8\r\n9.9.9.9\r\n"));
        QCOMPARE(form->windowTitle(), first + QStringLiteral(" (+1)"));
    }

    // Several files dropped together are one log: an address once in each goes; the caption
    // is the first file's path and how many follow.
    void droppingSeveralFilesOpensThemAsOneLog()
    {
        QTemporaryDir dir;
        const QString first = dir.filePath(QStringLiteral("access.log"));
        const QString second = dir.filePath(QStringLiteral("access.log.1"));
        const QString third = dir.filePath(QStringLiteral("access.log.2"));
        WriteFile(first, "1.2.3.4 a\n5.6.7.8 b\n");
        WriteFile(second, "1.2.3.4 c\n");
        WriteFile(third, "9.9.9.9 d\n");
        const DragOutcome outcome = DragAndDrop(
            memo->viewport(), *UriList({QUrl::fromLocalFile(first), QUrl::fromLocalFile(second),
                                        QUrl::fromLocalFile(third)}));
        QVERIFY(outcome.entered && outcome.dropped);
        QTRY_VERIFY(form->Loading() || !memo->text().isEmpty());
        waitForLoad();
        // The duplicate lies across the first two files. The others follow in the order of the
        // files dropped.
        QCOMPARE(memo->text(), QStringLiteral("5.6.7.8\r\n9.9.9.9\r\n"));
        QCOMPARE(form->windowTitle(), first + QStringLiteral(" (+2)"));
    }

    // The rules kept in the settings apply to every open; a notice says for a few seconds how
    // many addresses they left out, and the count label's tooltip keeps saying it.
    void theRulesInTheSettingsLeaveAddressesOut()
    {
        QTemporaryDir dir;
        const QString list = dir.filePath(QStringLiteral("office.txt"));
        WriteFile(list, "5.6.7.0/24 # office\n");
        const QString log = dir.filePath(QStringLiteral("access.log"));
        WriteFile(log, "1.2.3.4\n5.6.7.8\n10.0.0.1\n192.168.1.1 x 192.168.1.1\n");
        ui::WriteRuleSettings(*ui::UserSettings(), {{list.toStdString()}, true, {}});
        DragAndDrop(memo->viewport(), *UriList({QUrl::fromLocalFile(log)}));
        QTRY_VERIFY(form->Loading() || !memo->text().isEmpty());
        waitForLoad();
        ui::WriteRuleSettings(*ui::UserSettings(), {});
        QCOMPARE(memo->text(), QStringLiteral("1.2.3.4\r\n"));
        expectState(QStringLiteral("Total Ip : 1"), true);
        const QString said = QStringLiteral("2 addresses left out by the exclusions");
        QCOMPARE(count->toolTip(), said);
        auto* panel = control<QWidget>("loadPanel");
        QVERIFY(panel->isVisible());
        QCOMPARE(control<QLabel>("loadStateLabel")->text(), said);
        QVERIFY(!control<QWidget>("loadProgressBar")->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!panel->isVisible(), 8000);
        QCOMPARE(count->toolTip(), said);

        // The next open without rules says nothing, and the progress panel is whole again.
        GatedLoad load;
        startGatedLoad(load, dir);
        QCOMPARE(control<QLabel>("loadStateLabel")->text(), QStringLiteral("Opening the file…"));
        load.done = 10;
        QTRY_COMPARE(control<QLabel>("loadStateLabel")->text(),
                     QStringLiteral("Reading the file:"));
        QVERIFY(!control<QWidget>("loadProgressBar")->isHidden());
        load.released = true;
        waitForLoad();
        QCOMPARE(count->toolTip(), QString());
    }

    // Refused drags are not taken at all, and change nothing.
    void refusedDropsChangeNothing_data()
    {
        QTest::addColumn<QList<QUrl>>("urls");
        QTest::addColumn<bool>("asFolder");
        const QString dir = QDir::tempPath();
        // One URL that is no local file makes the whole drag unfit; the local file beside it is
        // not opened on its own.
        QTest::newRow("a file and a web address")
            << QList<QUrl>{QUrl::fromLocalFile(dir + "/a.log"),
                           QUrl("https://example.org/access.log")}
            << false;
        // The folder is made by the test itself, whose temporary path is not known here, so the
        // row carries a flag instead of a URL.
        QTest::newRow("a folder") << QList<QUrl>{} << true;
        QTest::newRow("web address")
            << QList<QUrl>{QUrl("https://example.org/access.log")} << false;
        // A file URL with a host names a file on another machine, not one that can be opened under
        // the same path here.
        QTest::newRow("another host's file")
            << QList<QUrl>{QUrl("file://fileserver/logs/access.log")} << false;
    }

    void refusedDropsChangeNothing()
    {
        QFETCH(QList<QUrl>, urls);
        QFETCH(bool, asFolder);
        QTemporaryDir dir;
        if (asFolder) {
            urls = {QUrl::fromLocalFile(dir.path())};
        }
        GatedLoad load;
        form->SetAddressLoader(load.Loader());
        typeInMemo(QStringLiteral("1.2.3.4"));
        // Both ways in are tried: the memo, which handles drags of its own for text, and the
        // window around it.
        for (QWidget* target :
             {static_cast<QWidget*>(memo->viewport()), static_cast<QWidget*>(form.get())}) {
            const DragOutcome outcome = DragAndDrop(target, *UriList(urls));
            QVERIFY(!outcome.entered);
        }
        // A drop that arrives without the drag having been taken is refused as well.
        const auto mime = UriList(urls);
        QDropEvent drop(QPoint(10, 10), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form.get(), &drop);
        QVERIFY(!drop.isAccepted());
        // An open is queued behind its drop, so the event loop must run for a moment before its
        // absence means anything.
        QTest::qWait(20);
        QCOMPARE(load.calls.load(), 0);
        QVERIFY(!form->Loading());
        QCOMPARE(memo->text(), QStringLiteral("1.2.3.4"));
        QCOMPARE(form->windowTitle(), QStringLiteral("Velmora "));
    }

    // Plain text still drops into the memo as text; a URL does not become a line.
    void textDroppedOnTheMemoIsInserted()
    {
        const DragOutcome outcome =
            DragAndDrop(memo->viewport(), *PlainText(QStringLiteral("9.9.9.9")));
        QVERIFY(outcome.entered && outcome.dropped);
        // The text goes in as it came, without a line break behind it.
        QCOMPARE(memo->text(), QStringLiteral("9.9.9.9"));
        expectState(QStringLiteral("Total Ip : 1"), true);
        QVERIFY(!form->Loading());
    }

    // During a load every drop is refused: files, and text on the read-only memo.
    void everyDropIsRefusedWhileLoading()
    {
        GatedLoad load;
        QTemporaryDir dir;
        const QString first = startGatedLoad(load, dir, QStringLiteral("first.log"));
        const QString second = dir.filePath(QStringLiteral("second.log"));
        WriteFile(second, "");
        QVERIFY(form->Loading());
        QVERIFY(!DragAndDrop(memo->viewport(), *UriList({QUrl::fromLocalFile(second)})).entered);
        QVERIFY(!DragAndDrop(form.get(), *UriList({QUrl::fromLocalFile(second)})).entered);
        // Text is refused by the memo itself being read-only, and not for want of a file.
        QVERIFY(!DragAndDrop(memo->viewport(), *PlainText(QStringLiteral("9.9.9.9"))).entered);
        QCOMPARE(form->windowTitle(), first);
        QCOMPARE(memo->text(), QString());
        load.released = true;
        waitForLoad();
        // The refused drops were not put off until the end of the load either: the loader ran
        // once, and the memo holds its text alone.
        QCOMPARE(load.calls.load(), 1);
        QCOMPARE(memo->text(), QStringLiteral("9.9.9.9\r\n"));
    }

    // A name whose bytes are not UTF-8 cannot pass through Qt's text: a drop's URL still has
    // its bytes, the dialog hands over U+FFFD in their place. Either is refused with the open
    // message rather than opening the file that the U+FFFD spelling names.
    void aNameThatIsNotUtf8IsRefused_data()
    {
        QTest::addColumn<bool>("dropped");
        QTest::newRow("dropped") << true;
        QTest::newRow("chosen in the dialog") << false;
    }

    void aNameThatIsNotUtf8IsRefused()
    {
        QFETCH(bool, dropped);
        QTemporaryDir dir;
        const std::string folder = QFile::encodeName(dir.path()).toStdString();
        // Written with std::ofstream, as the lone byte E9 is no valid UTF-8 and a QString could
        // not name the file.
        std::ofstream(folder + "/a\xE9.log") << "1.2.3.4\n";
        std::ofstream(folder + "/a\xEF\xBF\xBD.log") << "5.6.7.8\n";
        typeInMemo(QStringLiteral("1.2.3.4"));
        ModalDriver driver;
        QString shown;
        QString start = QStringLiteral("Datei ") + dir.path();
        if (dropped) {
            // The percent escape carries the raw byte through QUrl, so the program can still see
            // what the name really was.
            const QUrl url(QStringLiteral("file://") + dir.path() + QStringLiteral("/a%E9.log"));
            QVERIFY(url.isValid());
            ExpectError(driver, &shown, form.get());
            QVERIFY(DragAndDrop(memo->viewport(), *UriList({url})).dropped);
            // The report can therefore show the byte, written out as \xE9, while for the dialog's
            // name below it has only U+FFFD to show.
            start += QStringLiteral("/a\\xE9.log kann nicht geöffnet werden. ");
        } else {
            const QString lost = dir.path() + QString::fromUtf16(u"/a\uFFFD.log");
            Choose(driver, lost);
            ExpectError(driver, &shown, form.get());
            QTest::mouseClick(open, Qt::LeftButton);
            start += QString::fromUtf16(u"/a\uFFFD.log kann nicht geöffnet werden. ");
        }
        QTRY_VERIFY(driver.done());
        QCOMPARE(driver.unexpected(), 0);
        QVERIFY2(shown.startsWith(start), qPrintable(shown));
        QVERIFY(!form->Loading());
        QCOMPARE(memo->text(), QStringLiteral("1.2.3.4"));
    }

    // A name that really holds U+FFFD (its bytes EF BF BD) is valid UTF-8: dropped, its bytes
    // are known, so it opens as the file it names instead of being refused as a lost name.
    void aDroppedNameHoldingTheReplacementCharacterOpens()
    {
        QTemporaryDir dir;
        const std::string folder = QFile::encodeName(dir.path()).toStdString();
        std::ofstream(folder + "/a\xEF\xBF\xBD.log") << "5.6.7.8\n";
        const QString path = dir.path() + QString::fromUtf16(u"/a\uFFFD.log");
        ModalDriver driver;
        // The URL spells the name as %EF%BF%BD, which is what tells it from the lost byte in the
        // test above.
        QVERIFY(DragAndDrop(memo->viewport(), *UriList({QUrl::fromLocalFile(path)})).dropped);
        // The open is queued after the drop and runs on a worker: as long as on a busy machine.
        QTRY_COMPARE_WITH_TIMEOUT(memo->text(), QStringLiteral("5.6.7.8\r\n"), 20000);
        QCOMPARE(driver.unexpected(), 0);
        QCOMPARE(form->windowTitle(), path);
    }

    // After a load started by "Open IP Liste", with the mouse or the keys, good or failed, the
    // focus goes back where it was before the button took it, or to the memo; never into the
    // reason box, where the next key typed would end up in every exported entry.
    void theFocusAfterALoadNeverLandsInTheReason_data()
    {
        QTest::addColumn<QString>("focusBefore");
        QTest::addColumn<bool>("byKeyboard");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("focusAfter");
        QTest::newRow("reason, mouse") << "LabeledEdit1" << false << false << "sMemo1";
        QTest::newRow("reason, mouse, failed") << "LabeledEdit1" << false << true << "sMemo1";
        QTest::newRow("memo, mouse") << "sMemo1" << false << false << "sMemo1";
        QTest::newRow("memo, keyboard, failed") << "sMemo1" << true << true << "sMemo1";
        QTest::newRow("export button, mouse") << "sBitBtn2" << false << false << "sBitBtn2";
    }

    void theFocusAfterALoadNeverLandsInTheReason()
    {
        QFETCH(QString, focusBefore);
        QFETCH(bool, byKeyboard);
        QFETCH(bool, fails);
        QFETCH(QString, focusAfter);
        typeInMemo(QStringLiteral("1.2.3.4"));
        GatedLoad load;
        load.released = true;
        if (fails) {
            load.failure = "Datei x kann nicht gelesen werden. Eingabe-/Ausgabefehler";
        }
        form->SetAddressLoader(load.Loader());
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a.log"));
        WriteFile(path, "");
        control<QWidget>(focusBefore.toLatin1().constData())->setFocus();
        ModalDriver driver;
        QString shown;
        Choose(driver, path);
        if (fails) {
            ExpectError(driver, &shown, form.get());
        }
        if (byKeyboard) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), open);
            QTest::keyClick(open, Qt::Key_Space);
        } else {
            QTest::mouseClick(open, Qt::LeftButton);
        }
        QTRY_VERIFY(driver.done());
        waitForLoad();
        QCOMPARE(driver.unexpected(), 0);
        // The focus may pass through no widget at all while the modal ends.
        const auto focused = [] {
            const QWidget* widget = QApplication::focusWidget();
            return widget != nullptr ? widget->objectName() : QString();
        };
        QTRY_COMPARE(focused(), focusAfter);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Y"));
        QCOMPARE(reason->text(), QStringLiteral("Spam"));
    }

    // Names typed into the open dialog open exactly as the same names chosen with the mouse,
    // also while the last file opened is still selected there; a typed name that does not
    // exist is an error naming it, and the list and its caption stay.
    void namesTypedIntoTheOpenDialogAreTheOnesOpened_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("caption"); // "" for the first file's, after an error
        QTest::addColumn<QString>("error");   // the start of the error shown, if any
        QTest::newRow("two quoted") << "\"a.log\" \"b.log\""
                                    << "2.2.2.2\r\n3.3.3.3\r\n"
                                    << "a.log (+1)"
                                    << "";
        QTest::newRow("the other one") << "b.log"
                                       << "1.1.1.1\r\n3.3.3.3\r\n"
                                       << "b.log"
                                       << "";
        QTest::newRow("one that does not exist") << "missing.log"
                                                 << "1.1.1.1\r\n2.2.2.2\r\n"
                                                 << ""
                                                 << "missing.log";
        QTest::newRow("quoted, one missing") << "\"a.log\" \"missing.log\""
                                             << "1.1.1.1\r\n2.2.2.2\r\n"
                                             << ""
                                             << "missing.log";
    }

    void namesTypedIntoTheOpenDialogAreTheOnesOpened()
    {
        QFETCH(QString, typed);
        QFETCH(QString, list);
        QFETCH(QString, caption);
        QFETCH(QString, error);
        QTemporaryDir dir;
        WriteFile(dir.filePath(QStringLiteral("a.log")), "1.1.1.1\n2.2.2.2\n");
        WriteFile(dir.filePath(QStringLiteral("b.log")), "1.1.1.1\n3.3.3.3\n");
        ModalDriver driver;
        Choose(driver, dir.filePath(QStringLiteral("a.log")));
        QTest::mouseClick(open, Qt::LeftButton);
        QTRY_VERIFY(driver.done());
        waitForLoad();
        QCOMPARE(memo->text(), QStringLiteral("1.1.1.1\r\n2.2.2.2\r\n"));

        driver.Then<QFileDialog>([&](QFileDialog& dialog) {
            // a.log is still selected from the last open, in the folder's listing.
            auto* view = dialog.findChild<QAbstractItemView*>(QStringLiteral("listView"));
            // The folder is listed on a thread of the dialog's own: a busy machine is slow.
            QVERIFY(QTest::qWaitFor([&] { return view->selectionModel()->hasSelection(); }, 20000));
            auto* box = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            box->setFocus();
            box->setText(typed); // as typed: the dialog follows its text as it changes
            QTest::keyClick(box, Qt::Key_Return);
        });
        QString shown;
        if (!error.isEmpty()) {
            ExpectError(driver, &shown, form.get());
        }
        QTest::mouseClick(open, Qt::LeftButton);
        QTRY_VERIFY(driver.done());
        waitForLoad();
        QCOMPARE(driver.unexpected(), 0);
        QCOMPARE(memo->text(), list);
        const QString first = dir.filePath(QStringLiteral("a.log"));
        QCOMPARE(form->windowTitle(), caption.isEmpty() ? first : dir.filePath(caption));
        if (!error.isEmpty()) {
            const QString start = QStringLiteral("Datei ") + dir.filePath(error) +
                                  QStringLiteral(" kann nicht geöffnet werden.");
            QVERIFY2(shown.startsWith(start), qPrintable(shown));
        }
    }

    // The open dialog fits the available area of the screen at any scale, and keeps one size
    // from one opening to the next; its columns show size, type and date whole.
    void theOpenDialogFitsTheScreenAndShowsWholeEntries()
    {
        QTemporaryDir dir;
        WriteFile(dir.filePath(QStringLiteral("access.txt")), QByteArray(116, 'x'));
        QDir(dir.path()).mkdir(QStringLiteral("older"));
        QList<QRect> frames;
        ModalDriver driver;
        for (int i = 0; i < 2; ++i) {
            driver.Then<QFileDialog>([&](QFileDialog& dialog) {
                dialog.setDirectory(dir.path());
                dialog.setViewMode(QFileDialog::Detail);
                auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
                QVERIFY(QTest::qWaitFor(
                    [&] { return details->model()->rowCount(details->rootIndex()) == 2; }));
                QTest::qWait(50); // the header takes the new rows' widths
                frames << dialog.frameGeometry();
                const QRect available = dialog.screen()->availableGeometry();
                QVERIFY2(available.contains(dialog.frameGeometry()),
                         qPrintable(QStringLiteral("%1x%2 on %3x%4")
                                        .arg(dialog.width())
                                        .arg(dialog.height())
                                        .arg(available.width())
                                        .arg(available.height())));
                for (int column = 1; column < 4; ++column) {
                    QVERIFY2(
                        details->header()->sectionSize(column) >=
                            static_cast<QAbstractItemView*>(details)->sizeHintForColumn(column),
                        qPrintable(QString::number(column)));
                }
                dialog.reject();
            });
            QTest::mouseClick(open, Qt::LeftButton);
            QTRY_VERIFY(driver.done());
        }
        QCOMPARE(driver.unexpected(), 0);
        QCOMPARE(frames.size(), 2);
        QCOMPARE(frames[0].size(), frames[1].size());
    }

    // A file manager that is told Move deletes the dropped file: the window takes a copy, a
    // link where no copy is offered, and refuses a drag that can only move.
    void dropsAreTakenAsACopyNeverAsAMove_data()
    {
        QTest::addColumn<int>("offered");
        QTest::addColumn<int>("taken"); // IgnoreAction: refused
        QTest::newRow("copy or move")
            << int(Qt::CopyAction | Qt::MoveAction) << int(Qt::CopyAction);
        QTest::newRow("move or link")
            << int(Qt::MoveAction | Qt::LinkAction) << int(Qt::LinkAction);
        QTest::newRow("move only") << int(Qt::MoveAction) << int(Qt::IgnoreAction);
    }

    void dropsAreTakenAsACopyNeverAsAMove()
    {
        QFETCH(int, offered);
        QFETCH(int, taken);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("access.log"));
        WriteFile(path, "1.2.3.4\n");
        for (QWidget* target : {static_cast<QWidget*>(memo->viewport()),
                                static_cast<QWidget*>(control<QWidget>("sImage1"))}) {
            const DragOutcome outcome = DragAndDrop(target, *UriList({QUrl::fromLocalFile(path)}),
                                                    Qt::DropActions(offered));
            QCOMPARE(outcome.entered, taken != Qt::IgnoreAction);
            if (outcome.entered) {
                QCOMPARE(int(outcome.enterAction), taken);
                QVERIFY(outcome.dropped);
                QCOMPARE(int(outcome.dropAction), taken);
                QTRY_VERIFY_WITH_TIMEOUT(!form->Loading() && !memo->text().isEmpty(), 20000);
            }
        }
        QVERIFY(QFile::exists(path));
    }

    // The keep rule of the settings decides the list of an open; the count stays "Total Ip :
    // N" and its tooltip names the rule. "Export…" saves the list in the format of the file
    // type chosen, the counts those of the load.
    void theKeepRuleAndExportGoThroughTheWindow()
    {
        ui::WriteKeepSetting(*ui::UserSettings(), core::KeepRule::MostFrequent(2));
        form->SetAddressLoader(ui::CoreAddressLoader());
        QTemporaryDir dir;
        const QString log = dir.filePath(QStringLiteral("a.log"));
        WriteFile(log, "1.1.1.1 2.2.2.2 2.2.2.2 3.3.3.3 3.3.3.3 3.3.3.3\n");
        QVERIFY(DragAndDrop(memo->viewport(), *UriList({QUrl::fromLocalFile(log)})).dropped);
        QTRY_VERIFY(!memo->isEmpty());
        waitForLoad();
        ui::WriteKeepSetting(*ui::UserSettings(), core::KeepRule::ExactlyOnce());
        QCOMPARE(memo->text(), QStringLiteral("3.3.3.3\r\n2.2.2.2\r\n"));
        auto* countLabel = control<skin::TsLabel>("sLabel1");
        QCOMPARE(countLabel->text(), QStringLiteral("Total Ip : 2"));
        QCOMPARE(countLabel->toolTip(), QStringLiteral("Kept: the 2 most frequent addresses"));

        memo->setText(QStringLiteral("3.3.3.3\r\n2.2.2.2\r\n9.9.9.9"));
        struct Case {
            int filter;
            QByteArray bytes;
        };
        const Case cases[] = {
            {3, "3.3.3.3\t3\n2.2.2.2\t2\n9.9.9.9\t1\n"},
            {4, "address,count\r\n3.3.3.3,3\r\n2.2.2.2,2\r\n9.9.9.9,1\r\n"},
            {7, "create velmora_banned hash:ip -exist\nadd velmora_banned 3.3.3.3 -exist\n"
                "add velmora_banned 2.2.2.2 -exist\nadd velmora_banned 9.9.9.9 -exist\n"},
        };
        for (const Case& c : cases) {
            const QString target = dir.filePath(QStringLiteral("export-%1").arg(c.filter));
            ModalDriver driver;
            driver.Then<QFileDialog>([&](QFileDialog& dialog) {
                QCOMPARE(dialog.nameFilters().size(), 8);
                dialog.selectNameFilter(dialog.nameFilters()[c.filter]);
                dialog.selectFile(target);
                static_cast<QDialog&>(dialog).accept();
            });
            form->ExportCommand().trigger();
            QTRY_VERIFY(driver.done());
            QCOMPARE(driver.unexpected(), 0);
            QCOMPARE(ReadAll(target), c.bytes);
        }
    }

    // The switch "IPv6 addresses too" of the settings decides what an open looks for: on, the
    // list shows the IPv6 addresses in their RFC 5952 form (a mapped one as its IPv4 address),
    // each on one row, so the count is the number of addresses; the tooltip and the notice say
    // so, and the document takes them. Off, the list is the IPv4 one of today.
    void theIpv6SwitchDecidesWhatAnOpenLooksFor()
    {
        QTemporaryDir dir;
        const QString log = dir.filePath(QStringLiteral("a.log"));
        WriteFile(log, "2001:DB8:0:0:0:0:0:1 - GET /\n1.2.3.4 [2001:db8::2]:443\n"
                       "::ffff:5.6.7.8 2001:db8::2\n"
                       "8888:8888:8888:8888:8888:8888:8888:8888 fe80::1%eth0\n");
        const auto openLog = [&] {
            memo->setText(QString());
            QVERIFY(DragAndDrop(memo->viewport(), *UriList({QUrl::fromLocalFile(log)})).dropped);
            QTRY_VERIFY(form->Loading() || !memo->isEmpty());
            waitForLoad();
        };
        ui::WriteFamiliesSetting(*ui::UserSettings(), core::AddressFamilies::Both);
        openLog();
        // The document takes the IPv6 lines while the switch is on.
        const QString document = dir.filePath(QStringLiteral("discouraged_ips.xml"));
        ModalDriver driver;
        Choose(driver, document);
        QTest::mouseClick(discouraged, Qt::LeftButton);
        QVERIFY(driver.done());
        ui::WriteFamiliesSetting(*ui::UserSettings(), core::AddressFamilies::Ipv4);
        QCOMPARE(driver.unexpected(), 0);
        const QByteArray written = ReadAll(document);
        QVERIFY2(written.contains("2001:db8::1") &&
                     written.contains("8888:8888:8888:8888:8888:8888:8888:8888") &&
                     written.contains("1.2.3.4"),
                 written.constData());
        QCOMPARE(memo->text(), QStringLiteral("2001:db8::1\r\n1.2.3.4\r\n5.6.7.8\r\n"
                                              "8888:8888:8888:8888:8888:8888:8888:8888\r\n"
                                              "fe80::1\r\n"));
        expectState(QStringLiteral("Total Ip : 5"), true);
        const QString said = QStringLiteral("Looked for: IPv4 and IPv6 addresses");
        QCOMPARE(count->toolTip(), said);
        QVERIFY(control<QWidget>("loadPanel")->isVisible());
        QCOMPARE(control<QLabel>("loadStateLabel")->text(), said);

        // The lines are the memo's like any other: the longest one selected, copied and
        // typed in again.
        memo->setFocus();
        QTest::keyClick(memo, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(memo, Qt::Key_Up);
        QTest::keyClick(memo, Qt::Key_Up);
        QTest::keyClick(memo, Qt::Key_End, Qt::ShiftModifier);
        QTest::keyClick(memo, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 QStringLiteral("8888:8888:8888:8888:8888:8888:8888:8888"));
        QTest::keyClick(memo, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(memo, Qt::Key_V, Qt::ControlModifier);
        expectState(QStringLiteral("Total Ip : 6"), true);

        openLog();
        QCOMPARE(memo->text(), QStringLiteral("1.2.3.4\r\n5.6.7.8\r\n"));
        QCOMPARE(count->toolTip(), QString());
    }

    // "Exclusions…" on a key that no window manager takes, shown in the system menu, and in
    // the menu of a right click on the window beside the list; while a load runs it is
    // disabled everywhere, and its key does nothing.
    void exclusionsHasAKeyAndAPlaceOnTheWindowAndWaitsForALoad()
    {
        QAction& command = form->ExclusionsCommand();
        QCOMPARE(command.text(), QStringLiteral("Exclusions…"));
        QCOMPARE(command.shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
        QTest::keyClick(reason, Qt::Key_Space, Qt::AltModifier);
        auto* systemMenu = form->findChild<QMenu*>(QStringLiteral("systemMenu"));
        QVERIFY(systemMenu && systemMenu->actions().contains(&command));
        systemMenu->close();

        const auto opensExclusions = [&](const std::function<void()>& act) {
            ModalDriver driver;
            bool shown = false;
            driver.Then<TExclusions>([&](TExclusions& window) {
                shown = true;
                window.reject();
            });
            // The window has its keys again after the last dialog, with no window manager.
            if (!QTest::qWaitForWindowActive(form.get())) {
                return false;
            }
            act();
            const bool answered = QTest::qWaitFor([&] { return driver.done(); }, 1000);
            return answered && shown && driver.unexpected() == 0;
        };
        for (QWidget* focus : {static_cast<QWidget*>(memo), static_cast<QWidget*>(reason)}) {
            focus->setFocus();
            QVERIFY(opensExclusions([&] {
                QTest::keyClick(focus, Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
            }));
        }
        QCOMPARE(reason->text(), QStringLiteral("Spam"));
        // A right click on the logo, the count or a button.
        for (const char* name : {"sImage1", "sLabel1", "sBitBtn1"}) {
            auto* target = control<QWidget>(name);
            QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5),
                                    target->mapToGlobal(QPoint(5, 5)));
            // The menu runs its own loop inside the event; it is looked at from there.
            bool offered = false;
            QTimer::singleShot(50, [&] {
                if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                    offered = menu->actions().contains(&command) && command.isEnabled();
                    menu->close();
                }
            });
            QApplication::sendEvent(target, &event);
            QTRY_VERIFY2(offered, name);
        }

        GatedLoad load;
        QTemporaryDir dir;
        startGatedLoad(load, dir);
        QVERIFY(form->Loading());
        QVERIFY(!command.isEnabled());
        QVERIFY(!opensExclusions(
            [&] { QTest::keyClick(memo, Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier); }));
        load.released = true;
        waitForLoad();
        QVERIFY(command.isEnabled());
    }

    // Counts of eight digits and more fit between the memo and the homepage link, whose
    // caption stays whole; a screenshot of eight digits stays in the build folder.
    void longCountsFitBesideTheHomepageLink_data()
    {
        QTest::addColumn<QString>("number");
        QTest::newRow("8 digits") << "10000000";
        QTest::newRow("9 digits") << "123456789";
        QTest::newRow("10 digits") << "4294967296";
    }

    void longCountsFitBesideTheHomepageLink()
    {
        QFETCH(QString, number);
        count->setCaption(QStringLiteral("Total Ip : ") + number);
        auto* link = control<QLabel>("sWebLabel1");
        const QFontMetrics metrics(count->font());
        QVERIFY(count->width() >= metrics.horizontalAdvance(count->text()));
        QVERIFY2(
            count->geometry().right() < link->x(),
            qPrintable(QStringLiteral("%1 to %2").arg(count->x()).arg(count->geometry().right())));
        QVERIFY(count->x() > memo->geometry().right());
        QVERIFY(link->width() >= QFontMetrics(link->font()).horizontalAdvance(link->text()));
        if (number.size() == 8) {
            form->grab().save(QStringLiteral("count-eight-digits.png"));
        }
        // Short again, the count is back at its place.
        typeInMemo(QStringLiteral("1"));
        QCOMPARE(count->pos(), QPoint(229, 348));
    }

    // Qt's own texts (file dialog, the reason box's menu) come in the messages' language:
    // from Qt's German catalogue under German (as the tests run), none under English
    // (MainWindow.EnglishMessages).
    void qtsOwnTextsFollowTheMessagesLanguage()
    {
        const bool german = core::MessageLanguage() == "de";
        const QString catalogue =
            QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_de.qm");
        if (german && !QFile::exists(catalogue)) {
            QSKIP("qt6-translations-l10n is not installed");
        }
        QCOMPARE(ui::Application::Instance()->QtTranslationLoaded(), german);
        QCOMPARE(QCoreApplication::translate("QFileDialog", "Look in:"),
                 german ? QStringLiteral("Suchen in:") : QStringLiteral("Look in:"));
        const std::unique_ptr<QMenu> menu(reason->createStandardContextMenu());
        QStringList texts;
        for (const QAction* action : menu->actions()) {
            texts << action->text().section(u'\t', 0, 0); // without the shortcut
        }
        const QStringList want =
            german ? QStringList{QStringLiteral("&Kopieren"), QStringLiteral("Alles auswählen")}
                   : QStringList{QStringLiteral("&Copy"), QStringLiteral("Select All")};
        QVERIFY2(texts.contains(want[0]) && texts.contains(want[1]), qPrintable(texts.join(u'|')));
    }

    void theAboutPictureShowsForm2Modally()
    {
        QWidget about(form.get(), Qt::Dialog);
        ui::Form2 = &about;
        auto* picture = control<skin::TsImage>("sImage2");
        QCOMPARE(picture->cursor().shape(), Qt::PointingHandCursor);
        ModalDriver driver;
        bool modal = false;
        driver.Then<QWidget>([&](QWidget& shown) {
            modal = &shown == &about && about.isVisible() && about.isModal();
            about.hide();
        });
        // Returns only when the step has hidden the About window, so the results can be read on
        // the next lines.
        QTest::mouseClick(picture, Qt::LeftButton);
        ui::Form2 = nullptr;
        QVERIFY(driver.done());
        QVERIFY(modal);
        QVERIFY(!about.isVisible());
    }

    void theHomepageLinkOpensThroughTheDesktop()
    {
        UrlCatcher catcher;
        const QUrl homepage(QString::fromUtf8(ui::maker::kHomepageUrl));
        // Takes over the scheme of the real homepage, so the click ends in the catcher and no
        // browser starts. It is released before the comparisons, because a failing one returns
        // early.
        QDesktopServices::setUrlHandler(homepage.scheme(), &catcher, "open");
        auto* link = control<skin::TsWebLabel>("sWebLabel1");
        QTest::mouseClick(link, Qt::LeftButton);
        QDesktopServices::unsetUrlHandler(homepage.scheme());
        QCOMPARE(catcher.urls, QList<QUrl>{homepage});
        QCOMPARE(link->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(link->text(), QStringLiteral("Homepage"));
    }

    void anErrorLeavingAHandlerIsReportedOnce()
    {
        Throwing target;
        target.onPress = [] { throw core::Error("Datei x kann nicht geöffnet werden: kaputt"); };
        target.show();
        ModalDriver driver;
        QString shown;
        // No owner is given: the widget that fails here is a window of its own and not the main
        // form.
        ExpectError(driver, &shown);
        // The exception leaves an event handler, from where the application has to catch it. The
        // report runs inside this click, so the driver is done when it returns; the handler must
        // have run once and not again for the same press.
        QTest::mouseClick(&target, Qt::LeftButton);
        QVERIFY(driver.done());
        QCOMPARE(driver.unexpected(), 0);
        QCOMPARE(shown, QStringLiteral("Datei x kann nicht geöffnet werden: kaputt."));
        QCOMPARE(target.presses, 1);
    }

    void theSilentAbortShowsNothing()
    {
        Throwing target;
        target.onPress = [] { throw ui::Abort(); };
        target.show();
        ModalDriver driver;
        QTest::mouseClick(&target, Qt::LeftButton);
        // Several of the driver's 5 ms polls fit into this time, so a box that came late would be
        // counted.
        QTest::qWait(20);
        QCOMPARE(driver.unexpected(), 0);
        QCOMPARE(target.presses, 1);
    }

    // A full stop is added after a letter, a digit, a colon or a question mark. After a full stop,
    // closing parenthesis, exclamation mark, comma, hyphen or blank the text stays as it is, and
    // an empty message stays empty. The umlaut row needs the last character to be decoded, since
    // in UTF-8 its neighbours take two bytes.
    void errorText_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter") << "kaputt"
                                << "kaputt.";
        QTest::newRow("digit") << "Fehler 5"
                               << "Fehler 5.";
        QTest::newRow("colon") << "Fehler:"
                               << "Fehler:.";
        QTest::newRow("question mark") << "Warum?"
                                       << "Warum?.";
        QTest::newRow("umlaut") << "Größe"
                                << "Größe.";
        QTest::newRow("full stop") << "Ende."
                                   << "Ende.";
        QTest::newRow("parenthesis") << "(x)"
                                     << "(x)";
        QTest::newRow("exclamation") << "Halt!"
                                     << "Halt!";
        QTest::newRow("comma") << "a,"
                               << "a,";
        QTest::newRow("hyphen") << "a-"
                                << "a-";
        QTest::newRow("blank") << "a "
                               << "a ";
        QTest::newRow("empty") << ""
                               << "";
    }

    void errorText()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(ui::ErrorReportText(core::Error(message.toStdString())), shown);
    }

    void errorTextUsesTheInnermostNonEmptyMessage()
    {
        const auto nested = [](const char* outer, const char* inner) -> QString {
            try {
                try {
                    throw core::Error(inner);
                } catch (...) {
                    // Called inside the handler, because throw_with_nested() attaches the
                    // exception being handled at that moment.
                    std::throw_with_nested(core::Error(outer));
                }
            } catch (const std::exception& error) {
                return ui::ErrorReportText(error);
            }
            return {};
        };
        QCOMPARE(nested("outer", "inner"), QStringLiteral("inner."));
        // An empty inner message would make a report without text, so the nearest one that says
        // something is used.
        QCOMPARE(nested("outer", ""), QStringLiteral("outer."));
    }

    // The title is the file name without its folder, cut at the first dot, with the letters after
    // the first in lower case. The first keeps its case: "ABC" gives "Abc", but "my" stays "my".
    // Both kinds of slash end a folder, and a name that begins with a dot leaves nothing.
    void titleRule_data()
    {
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QString>("title");
        QTest::newRow("program") << "/usr/bin/VelmoraBannedIPList"
                                 << "Velmorabannediplist";
        QTest::newRow("windows path") << "C:\\Tools\\VelmoraBannedIPList.exe"
                                      << "Velmorabannediplist";
        QTest::newRow("cut at the first dot") << "/opt/my.tool.exe"
                                              << "my";
        QTest::newRow("upper case") << "ABC.EXE"
                                    << "Abc";
        QTest::newRow("one letter") << "x"
                                    << "x";
        QTest::newRow("starts with a dot") << "/home/u/.hidden"
                                           << "";
    }

    void titleRule()
    {
        QFETCH(QString, executable);
        QFETCH(QString, title);
        QCOMPARE(ui::ApplicationTitle(executable), title);
    }

    void fatalErrorText()
    {
        const QString text =
            ui::FatalErrorText(core::Error("Fenster fehlt"), QStringLiteral("VelmoraBannedIPList"));
        // The address differs between runs and platforms, so only its form is fixed: 8 to 16
        // upper-case hex digits.
        const QRegularExpression shape(
            QStringLiteral("^Exception core::Error in Modul VelmoraBannedIPList bei "
                           "[0-9A-F]{8,16}\\.\nFenster fehlt\\.$"));
        QVERIFY2(shape.match(text).hasMatch(), qPrintable(text));
        // A message that already ends in a full stop does not get a second one.
        QVERIFY(ui::FatalErrorText(core::Error("Ende."), QStringLiteral("m"))
                    .endsWith(QStringLiteral("\nEnde.")));
    }
};

int main(int argc, char** argv)
{
    // Made before any window, as Qt requires, and used in place of a plain QApplication because
    // the tests check its title, its translation and its error reports.
    ui::Application application(argc, argv);
    // The rules kept in the settings apply to every open: the user's own stay out of the tests,
    // and so do those of the other test processes running at the same time (this one at another
    // scale, say), which would otherwise leave addresses out of this one's loads.
    QStandardPaths::setTestModeEnabled(true);
    // Lives until main() returns, so the folder is there for all tests and is removed after them.
    const QTemporaryDir settings;
    if (!settings.isValid()) {
        qFatal("no temporary folder for the settings");
    }
    // Has to come before the first QSettings is made, since a new path does not reach objects that
    // already exist.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    TestMainWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "Unit1Test.moc"
