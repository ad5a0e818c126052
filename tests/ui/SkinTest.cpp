// The skin widgets on their own, where the windows' tests would not show a fault: the file
// dialogs' filter syntax, where a picture and its reflection land, which keys press a button,
// and that a web label hands its URL to the desktop untouched.
#include "UrlCatcher.h"
#include "skin/TsBitBtn.h"
#include "skin/TsFileDialog.h"
#include "skin/TsImage.h"
#include "skin/TsSkinManager.h"
#include "skin/TsSkinProvider.h"
#include "skin/TsWebLabel.h"

#include <QAction>
#include <QDesktopServices>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>

// Qt Test runs the private slots as tests and calls a slot once for each row of the slot of the
// same name ending in _data. Each test builds its widgets on the stack, drives them with synthetic
// events or direct calls, and compares geometry, pixels, signals or visibility. The tests share
// the application and the activated skin manager, which main() sets up before the run. The URL
// handler is process-wide too, so the test that registers it also removes it.
class TestSkin : public QObject {
    Q_OBJECT

private slots:
    void filterSyntax_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("nameFilters");
        // The description keeps its own bracketed pattern and the real one is appended, so
        // "(*.txt)" appears twice.
        QTest::newRow("open dialog")
            << "Text files (*.txt)|*.txt" << QStringList{"Text files (*.txt) (*.txt)"};
        QTest::newRow("save dialog")
            << "banned_ips.xml|*.xml" << QStringList{"banned_ips.xml (*.xml)"};
        // Four fields make two description and pattern pairs; the semicolon becomes the blank that
        // Qt expects between patterns.
        QTest::newRow("two types, two patterns")
            << "Logs|*.log;*.txt|All|*.*" << QStringList{"Logs (*.log *.txt)", "All (*.*)"};
        QTest::newRow("empty") << "" << QStringList{};
        // Half a pair yields no filter at all, not one with an empty pattern.
        QTest::newRow("description without pattern") << "Logs" << QStringList{};
    }

    void filterSyntax()
    {
        // QFETCH finds a column by the variable's name and type, so a rename here needs the same
        // rename in addColumn.
        QFETCH(QString, filter);
        QFETCH(QStringList, nameFilters);
        QCOMPARE(skin::TsFileDialog::NameFilters(filter), nameFilters);
    }

    void pictureAndReflectionFitTheBoxTogether_data()
    {
        QTest::addColumn<bool>("centered");
        QTest::addColumn<bool>("reflected");
        QTest::addColumn<QRectF>("drawn");
        // A 288 by 154 picture in a 121 by 127 box: the width limits the scale to 121/288.
        const qreal scale = 121.0 / 288.0;
        // 154 * 121 / 288 is about 64.70, which leaves 62.30 of the 127 free; centred, the picture
        // starts at 31.15.
        const qreal height = 154 * scale;
        QTest::newRow("top left") << false << false << QRectF(0, 0, 121, height);
        QTest::newRow("centred") << true << false << QRectF(0, (127 - height) / 2, 121, height);
        // The reflection adds half the picture's height: 97.05 in all, so the top moves up to
        // 14.97. The width still sets the scale, as 127 / 231 is more than 121 / 288. The expected
        // rectangle is the picture's alone.
        QTest::newRow("centred with reflection")
            << true << true << QRectF(0, (127 - height * 1.5) / 2, 121, height);
    }

    // Checks the placement twice, as pictureRect() reports it and as rendered pixels, so that
    // report and painting cannot drift apart.
    void pictureAndReflectionFitTheBoxTogether()
    {
        QFETCH(bool, centered);
        QFETCH(bool, reflected);
        QFETCH(QRectF, drawn);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("wide.svg"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<svg xmlns='http://www.w3.org/2000/svg' width='288' height='154' "
                   "viewBox='0 0 288 154'><rect width='288' height='154' fill='#1f5fbf'/></svg>");
        // QFile buffers its writes; closing it puts the whole SVG on disk before the image is
        // given the path.
        file.close();
        skin::TsImage image;
        image.resize(121, 127);
        image.setPicture(path);
        image.setCentered(centered);
        image.setReflected(reflected);
        const QRectF at = image.pictureRect();
        // The tolerance absorbs rounding in the scaled sizes; on failure the message shows the
        // actual rectangle.
        QVERIFY2(qAbs(at.x() - drawn.x()) < 0.01 && qAbs(at.y() - drawn.y()) < 0.01 &&
                     qAbs(at.width() - drawn.width()) < 0.01 &&
                     qAbs(at.height() - drawn.height()) < 0.01,
                 qPrintable(QStringLiteral("%1,%2 %3x%4")
                                .arg(at.x())
                                .arg(at.y())
                                .arg(at.width())
                                .arg(at.height())));

        // Drawn: opaque blue inside the picture, transparent beside it, the reflection fading.
        QImage shot(image.size(), QImage::Format_ARGB32_Premultiplied);
        // A new QImage has uninitialised pixels, so the alpha checks below need this fill.
        shot.fill(Qt::transparent);
        image.render(&shot, QPoint(), QRegion(), QWidget::DrawChildren); // no window background
        QCOMPARE(QColor(shot.pixel(60, int(at.center().y()))).blue(), 0xbf);
        if (reflected) {
            // Two rows below the edge is inside the reflection: the picture ends at 79.68, so row
            // 81 is read, and the reflection runs to about 112.
            const QRgb below = shot.pixel(60, int(at.bottom()) + 2);
            QVERIFY(qAlpha(below) > 0 && qAlpha(below) < 255);
        }
        // Row 0 belongs to the picture only when it is not centred; centred, it starts at 14.97 or
        // 31.15.
        QCOMPARE(qAlpha(shot.pixel(60, 0)), centered ? 0 : 255);
    }

    void aPictureClicksOnALeftClickInsideOnly()
    {
        skin::TsImage image;
        image.resize(40, 40);
        image.show();
        QSignalSpy clicks(&image, &skin::TsImage::clicked);
        QTest::mouseClick(&image, Qt::LeftButton);
        QTest::mouseClick(&image, Qt::RightButton);
        QTest::mousePress(&image, Qt::LeftButton, {}, QPoint(5, 5));
        QTest::mouseRelease(&image, Qt::LeftButton, {}, QPoint(60, 5)); // dragged off: no click
        QCOMPARE(clicks.size(), 1);
    }

    // Qt makes push buttons in a QDialog auto-default, and Enter in a line edit would then click
    // one.
    void buttonsAreNeverDefaultInADialog()
    {
        QDialog dialog;
        auto* edit = new QLineEdit(&dialog);
        auto* button = new skin::TsBitBtn(&dialog);
        button->move(0, 40);
        QSignalSpy presses(button, &QAbstractButton::clicked);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_Return); // Enter elsewhere presses no button
        // Lets the event loop run, so that a click delivered late would still be counted.
        QTest::qWait(20);
        QCOMPARE(presses.size(), 0);
        QVERIFY(!button->isDefault());
        button->setFocus();
        QTest::keyClick(button, Qt::Key_Return);
        QTest::keyClick(button, Qt::Key_Space);
        QTRY_COMPARE(presses.size(), 2);
    }

    void theCloseKindClosesItsWindow()
    {
        QWidget window;
        auto* button = new skin::TsBitBtn(&window);
        button->setKind(skin::TsBitBtn::Close);
        // Without the application's translator the skin's own texts are English.
        QCOMPARE(button->text(), QStringLiteral("&Close"));
        // Shown first, because a window that was never shown is not visible either and the last
        // check would prove nothing.
        window.show();
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(!window.isVisible());
    }

    void aWebLabelHandsItsUrlToTheDesktopUnchanged()
    {
        UrlCatcher catcher;
        QDesktopServices::setUrlHandler(QStringLiteral("velmora-test"), &catcher, "open");
        skin::TsWebLabel label;
        label.setText(QStringLiteral("link"));
        label.resize(60, 13);
        // Holds characters that a shell or a second encoding would change, and a raw blank.
        const QString url = QStringLiteral("velmora-test://host/a;b&c|d$(e)`f`?q=1 2");
        label.setUrl(url);
        label.show();
        QTest::mouseClick(&label, Qt::LeftButton);
        // Removed before the comparisons: a failing QCOMPARE returns at once and would leave the
        // scheme registered for a catcher that is gone.
        QDesktopServices::unsetUrlHandler(QStringLiteral("velmora-test"));
        QCOMPARE(catcher.urls, QList<QUrl>{QUrl(url, QUrl::TolerantMode)});
        QCOMPARE(label.cursor().shape(), Qt::PointingHandCursor);
    }

    void aResizableWindowKeepsItsLayoutInsideTheFrame()
    {
        QWidget window;
        auto* child = new QLineEdit(&window);
        auto* layout = new QVBoxLayout(&window);
        // With no margins of its own, the layout can only be inset by the provider.
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(child);
        window.setWindowTitle(QStringLiteral("Öffnen"));
        // Declared after the window and so destroyed before it, while the window it was given
        // still exists.
        skin::TsSkinProvider provider(&window);
        provider.setShowMainCaption(true);
        window.resize(300, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(layout->geometry(),
                 QRect(QPoint(0, 0), QSize(300, 200)).marginsRemoved(provider.frameMargins()));
        QCOMPARE(child->x(), provider.frameMargins().left());
        QCOMPARE(provider.displayedTitle(), QStringLiteral("Öffnen"));
        QCOMPARE(provider.titleIconRect().width(), 0); // no icon set: the title starts at the left
    }

    void theWindowsOwnCommandsStandAboveTheCloseCommand()
    {
        QWidget window;
        skin::TsSkinProvider provider(&window);
        QAction* first = provider.addSystemMenuCommand(QStringLiteral("Exclusions…"));
        QAction* second = provider.addSystemMenuCommand(QStringLiteral("Second"));
        auto* menu = window.findChild<QMenu*>(QStringLiteral("systemMenu"));
        QVERIFY(menu);
        const QList<QAction*> actions = menu->actions();
        // Two added commands, the separator and Close; commands stand in the order they were
        // added.
        QCOMPARE(actions.size(), 4);
        QCOMPARE(actions[0], first);
        QCOMPARE(actions[1], second);
        QVERIFY(actions[2]->isSeparator());
        QCOMPARE(actions[3]->text(), QStringLiteral("Close"));
        window.show();
        QSignalSpy triggered(first, &QAction::triggered);
        first->trigger();
        QCOMPARE(triggered.size(), 1);
        // Only Close may hide the window; running an added command leaves it open.
        QVERIFY(window.isVisible());
        actions[3]->trigger();
        QVERIFY(!window.isVisible());
    }
};

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    // Created after the application and before the tests, so it outlives every widget they build.
    skin::TsSkinManager manager;
    manager.Activate();
    TestSkin test;
    return QTest::qExec(&test, argc, argv);
}

#include "SkinTest.moc"
