// The main window through its controls, as a user drives it: geometry at the running scale,
// the count label and export buttons, opening and exporting real files through the skinned
// dialogs, and the application's title rule and error report.
#include "MemoReference.h"
#include "ModalDriver.h"
#include "UrlCatcher.h"

#include "core/Error.h"
#include "skin/TsBitBtn.h"
#include "skin/TsFileDialog.h"
#include "skin/TsImage.h"
#include "skin/TsLabel.h"
#include "skin/TsMemo.h"
#include "skin/TsSkinProvider.h"
#include "skin/TsWebLabel.h"
#include "ui/Application.h"
#include "ui/MakerSettings.h"
#include "ui/Unit1.h"

#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>

using testing_support::ModalDriver;

namespace {

// Every displayed line of the memo as the previous memo lays it out; the reference for the
// fast count.
int LaidOutLines(skin::TsMemo& memo)
{
    return testing_support::ReferenceLines(memo.text(), memo.font(), memo.viewport()->width());
}

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray Document(const char* kind, const char* matchType, const QList<QByteArray>& addresses,
                    const QByteArray& reason)
{
    QByteArray out = QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r<") + kind + ">\r\n";
    for (const QByteArray& address : addresses) {
        out += "  <entry ip=\"" + address + "\" match_type=\"" + matchType +
               "\">\r    <reason><![CDATA[" + reason + "]]></reason>\r  </entry>\r\n";
    }
    return out + "</" + kind + ">\r\n";
}

// A control whose mouse press throws, to reach the application's error report.
class Throwing : public QWidget {
public:
    std::function<void()> onPress;

protected:
    void mousePressEvent(QMouseEvent*) override
    {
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
    std::unique_ptr<TForm1> form;
    skin::TsMemo* memo = nullptr;
    skin::TsLabel* count = nullptr;
    skin::TsBitBtn* open = nullptr;
    skin::TsBitBtn* discouraged = nullptr;
    skin::TsBitBtn* banned = nullptr;
    QLineEdit* reason = nullptr;

    template <class T> T* control(const char* name)
    {
        auto* found = form->findChild<T*>(QLatin1String(name));
        if (!found) {
            qFatal("no control %s", name);
        }
        return found;
    }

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

    void expectState(const QString& label, bool exportEnabled)
    {
        QCOMPARE(count->text(), label);
        QCOMPARE(discouraged->isEnabled(), exportEnabled);
        QCOMPARE(banned->isEnabled(), exportEnabled);
    }

    // Chooses `path` in the next file dialog, after checking what it offers.
    static void Choose(ModalDriver& driver, const QString& path, const QString& offeredFilter = {},
                       const QString& offeredName = {})
    {
        driver.Then<QFileDialog>([=](QFileDialog& dialog) {
            if (!offeredFilter.isEmpty()) {
                // The first file type is the one chosen.
                QVERIFY(dialog.nameFilters().value(0).startsWith(dialog.selectedNameFilter()));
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

    // Expects the error report: the application title, the error icon, OK alone.
    static void ExpectError(ModalDriver& driver, QString* text)
    {
        driver.Then<QMessageBox>([text](QMessageBox& box) {
            *text = box.text();
            QCOMPARE(box.windowTitle(), ui::Application::Instance()->Title());
            QCOMPARE(box.icon(), QMessageBox::Critical);
            QCOMPARE(box.buttons().size(), 1);
            QCOMPARE(box.standardButtons(), QMessageBox::Ok);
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
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        memo = control<skin::TsMemo>("sMemo1");
        count = control<skin::TsLabel>("sLabel1");
        open = control<skin::TsBitBtn>("sBitBtn1");
        discouraged = control<skin::TsBitBtn>("sBitBtn2");
        banned = control<skin::TsBitBtn>("sBitBtn3");
        reason = control<QLineEdit>("LabeledEdit1");
    }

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
            {"sWebLabel1", {323, 348, 51, 13}},
        };
        for (const Place& place : places) {
            auto* widget = control<QWidget>(place.name);
            QCOMPARE(widget->parentWidget(), panel);
            QCOMPARE(widget->geometry(), place.rect);
        }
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
        QTest::mouseClick(provider.closeButton(), Qt::LeftButton);
        QVERIFY(!form->isVisible());
    }

    void altF4Closes()
    {
        QTest::keyClick(reason, Qt::Key_F4, Qt::AltModifier);
        QVERIFY(!form->isVisible());
    }

    void theSystemMenuHasCloseAloneAndAltSpaceOpensIt()
    {
        QTest::keyClick(reason, Qt::Key_Space, Qt::AltModifier);
        auto* menu = form->findChild<QMenu*>(QStringLiteral("sSystemMenu"));
        QVERIFY(menu && menu->isVisible());
        QCOMPARE(menu->actions().size(), 1);
        QCOMPARE(menu->actions().first()->text(), QStringLiteral("Schließen"));
        menu->actions().first()->trigger();
        QVERIFY(!form->isVisible());
    }

    void tabOrderSkipsDisabledButtonsAndNoButtonIsDefault()
    {
        memo->setFocus();
        const auto tabs = [](int n) {
            QStringList names;
            for (int i = 0; i < n; ++i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                names << QApplication::focusWidget()->objectName();
            }
            return names;
        };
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
        QTest::newRow("a word wider than the memo wraps")
            << QStringLiteral("123456789.").repeated(6) << "Total Ip : 2" << true;
    }

    void countAndButtons()
    {
        QFETCH(QString, typed);
        QFETCH(QString, label);
        QFETCH(bool, enabled);
        expectState(QStringLiteral("Total Ip : 0"), false);
        typeInMemo(typed);
        expectState(label, enabled);
        QCOMPARE(memo->displayedLineCount(), LaidOutLines(*memo));
    }

    void deletingTheLastCharacterDisablesExport()
    {
        typeInMemo(QStringLiteral("1"));
        expectState(QStringLiteral("Total Ip : 1"), true);
        QTest::keyClick(memo, Qt::Key_Backspace);
        expectState(QStringLiteral("Total Ip : 0"), false);
    }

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
        form->ReplaceMemoText(u"1.2.3.4\r\n5.6.7.8\r\n9.9.9.9\r\n");
        QCOMPARE(changes.size(), 1);
        QCOMPARE(form->MemoText(), std::u16string(u"1.2.3.4\r\n5.6.7.8\r\n9.9.9.9\r\n"));
        expectState(QStringLiteral("Total Ip : 3"), true);
        form->ReplaceMemoText(u"1.2.3.4\r\n5.6.7.8\r\n9.9.9.9\r\n");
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
        QRandomGenerator random(4);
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
            const int length = int(memo->text().remove(QLatin1Char('\r')).size());
            const int at = int(random.bounded(length + 1));
            memo->setSelection(at, at);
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
            if (memo->displayedLineCount() != LaidOutLines(*memo)) {
                QFAIL(qPrintable(QStringLiteral("step %1: %2 counted, %3 displayed in %4")
                                     .arg(step)
                                     .arg(memo->displayedLineCount())
                                     .arg(LaidOutLines(*memo))
                                     .arg(memo->text())));
            }
        }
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
        QTest::mouseClick(open, Qt::LeftButton);
        QVERIFY(driver.done());
        QCOMPARE(driver.unexpected(), 0);
        QCOMPARE(memo->text(), QStringLiteral("5.6.7.8\r\n9.9.9.9\r\n"));
        QCOMPARE(form->windowTitle(), path);
        expectState(QStringLiteral("Total Ip : 2"), true);
    }

    void aFileWithoutAddressesLeavesAnEmptyList()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("quiet.txt"));
        WriteFile(path, "\xEF\xBB\xBFno address here, only 1.2.3 and 256.1.1.1\r\n");
        typeInMemo(QStringLiteral("1.2.3.4"));
        ModalDriver driver;
        Choose(driver, path);
        QTest::mouseClick(open, Qt::LeftButton);
        QVERIFY(driver.done());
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
        QCOMPARE(driver.unexpected(), 0);
        QCOMPARE(memo->text(), QStringLiteral("1.2.3.4"));
        QCOMPARE(form->windowTitle(), QStringLiteral("Velmora "));
        expectState(QStringLiteral("Total Ip : 1"), true);
    }

    void aFileThatCannotBeOpenedIsReportedAndTheProgramRunsOn()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("missing.txt"));
        ModalDriver driver;
        QString shown;
        Choose(driver, path);
        ExpectError(driver, &shown);
        QTest::mouseClick(open, Qt::LeftButton);
        QVERIFY(driver.done());
        QCOMPARE(driver.unexpected(), 0);
        const QString start =
            QStringLiteral("Datei ") + path + QStringLiteral(" kann nicht geöffnet werden. ");
        QVERIFY2(shown.startsWith(start) && shown.size() > start.size() + 1, qPrintable(shown));
        QVERIFY2(shown.endsWith(QLatin1Char('.')) && !shown.endsWith(QStringLiteral("..")),
                 qPrintable(shown));
        QCOMPARE(form->windowTitle(), path); // set before the read failed
        QVERIFY(form->isVisible());
    }

    void exportWritesTheDocumentByteForByte_data()
    {
        QTest::addColumn<int>("button");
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
        Choose(driver, target, offered, offered);
        QTest::mouseClick(button == 2 ? discouraged : banned, Qt::LeftButton);
        QVERIFY(driver.done());
        QCOMPARE(driver.unexpected(), 0);
        QCOMPARE(ReadAll(target), expected);
        QCOMPARE(expected.size(), button == 2 ? 274 : 254);
        // The next open dialog offers the saved path with ".xml" appended.
        QCOMPARE(form->findChild<skin::TsFileDialog*>(QStringLiteral("sOpenDialog1"))->fileName(),
                 target + QStringLiteral(".xml"));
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
        ExpectError(driver, &shown);
        QTest::mouseClick(banned, Qt::LeftButton);
        QVERIFY(driver.done());
        const QString start =
            QStringLiteral("Datei \"") + target + QStringLiteral("\" kann nicht erstellt werden. ");
        QVERIFY2(shown.startsWith(start) && shown.endsWith(QLatin1Char('.')), qPrintable(shown));
        QCOMPARE(memo->text(), QStringLiteral("1.2.3.4"));
        QCOMPARE(form->findChild<skin::TsFileDialog*>(QStringLiteral("sOpenDialog1"))->fileName(),
                 QString());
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
        ExpectError(driver, &shown);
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
        QTest::qWait(20);
        QCOMPARE(driver.unexpected(), 0);
        QCOMPARE(target.presses, 1);
    }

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
                    std::throw_with_nested(core::Error(outer));
                }
            } catch (const std::exception& error) {
                return ui::ErrorReportText(error);
            }
            return {};
        };
        QCOMPARE(nested("outer", "inner"), QStringLiteral("inner."));
        QCOMPARE(nested("outer", ""), QStringLiteral("outer."));
    }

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
        const QRegularExpression shape(
            QStringLiteral("^Exception core::Error in Modul VelmoraBannedIPList bei "
                           "[0-9A-F]{8,16}\\.\nFenster fehlt\\.$"));
        QVERIFY2(shape.match(text).hasMatch(), qPrintable(text));
        QVERIFY(ui::FatalErrorText(core::Error("Ende."), QStringLiteral("m"))
                    .endsWith(QStringLiteral("\nEnde.")));
    }
};

int main(int argc, char** argv)
{
    ui::Application application(argc, argv);
    TestMainWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "Unit1Test.moc"
