// The About window through its real widgets: texts and layout, the pictures' clicks (URLs
// caught by a handler for the scheme, never a browser), the clipboard copies and their
// confirmation, the keyboard, closing and the kept position.
#include "ui/About.h"
#include "UrlCatcher.h"
#include "ui/Application.h"
#include "ui/LinePitchLabel.h"
#include "ui/MakerSettings.h"

#include "skin/TsBitBtn.h"
#include "skin/TsImage.h"
#include "skin/TsLabel.h"
#include "skin/TsPanel.h"
#include "skin/TsSkinProvider.h"
#include "skin/TsWebLabel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QScreen>
#include <QSvgRenderer>
#include <QTimer>
#include <QUrlQuery>
#include <QtTest>

namespace {

struct Shown {
    QString text;
    QWidget* owner;
};

QString S(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

template <typename T = QWidget> T* Child(QWidget& form, const char* name)
{
    auto* w = form.findChild<T*>(QString::fromLatin1(name));
    if (!w)
        qFatal("no control %s", name);
    return w;
}

void Click(QWidget* w)
{
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
}

} // namespace

class AboutTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void textsStandAsWritten();
    void controlsSitAtTheirPlacesInStackingOrder();
    void titleBarShowsIconAndAddedTitle();
    void everyPictureShowsItsArtwork();
    void mailLinkReachesTheMailProgram();
    void picturesOpenTheirPages_data();
    void picturesOpenTheirPages();
    void picturesCopyTheirAddresses_data();
    void picturesCopyTheirAddresses();
    void confirmationIsAnIconlessBoxWithTheTitle();
    void clipboardChangedBeforeReadBackShowsNothing();
    void secondClickConfirmsAgainAndLastCopyWins();
    void keys_data();
    void keys();
    void everyCloseHidesWithoutDestroying_data();
    void everyCloseHidesWithoutDestroying();
    void firstShowingIsCentredOverTheMainWindow();
    void firstShowingStaysInsideTheWorkArea();
    void laterShowingsKeepWhereItWasClosed();

private:
    std::unique_ptr<QWidget> m_main;
    std::unique_ptr<TForm2> m_form;
    UrlCatcher m_catcher;
    QList<Shown> m_shown;
};

void AboutTest::init()
{
    m_main = std::make_unique<QWidget>();
    m_main->setGeometry(274, 154, 405, 410);
    m_form = std::make_unique<TForm2>(m_main.get());
    m_form->SetConfirmation([this](QWidget* owner, const QString& text) {
        m_shown.append({text, owner});
    });
    m_shown.clear();
    m_catcher.urls.clear();
    for (const char* scheme : {"http", "https", "mailto"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &m_catcher, "open");
}

void AboutTest::cleanup()
{
    for (const char* scheme : {"http", "https", "mailto"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    m_form.reset();
    m_main.reset();
}

void AboutTest::textsStandAsWritten()
{
    QCOMPARE(Child<skin::TsLabel>(*m_form, "sLabel1")->text(),
             S("Если вам нравится программа, \r\n"
               "вы можете угостить автора чашечкой кофе.\r\n"
               "\r\n"
               "Я бы хотел лично поблагодарить\r\n"
               "вас за ваше щедрое пожертвование.\r\n"
               "\r\n"
               "If you like the program, \r\n"
               "You can buy the author a cup of coffee.\r\n"
               "\r\n"
               "I would like to personally thank\r\n"
               "you for your generous donation."));
    QCOMPARE(Child<skin::TsLabel>(*m_form, "sLabel2")->text(),
             S("Product Name : Velmora Banned IP List\r\n\r\nVersin: 1.0\r\n\r\n") +
                 S(ui::maker::kMakerLine) + S("\r\nE-Mail: "));
    QCOMPARE(Child<skin::TsWebLabel>(*m_form, "sWebLabel1")->text(),
             S(" ") + S(ui::maker::kEmailAddress));
    auto* close = Child<skin::TsBitBtn>(*m_form, "sBitBtn1");
    QCOMPARE(close->text(), S("&Schließen"));
    QCOMPARE(close->kind(), skin::TsBitBtn::Close);
    QCOMPARE(close->glyph(), S(":/artwork/door.svg"));
    QCOMPARE(m_form->windowTitle(), S("Form2"));

    // The address continues the last line of sLabel2: the row of its sixth line, starting
    // where "E-Mail: " ends (give or take a fallback font's width).
    auto* label2 = Child<skin::TsLabel>(*m_form, "sLabel2");
    auto* mail = Child<skin::TsWebLabel>(*m_form, "sWebLabel1");
    QCOMPARE(mail->geometry().top(), label2->y() + 5 * ui::LinePitchLabel::kLinePitch);
    QCOMPARE(mail->height(), ui::LinePitchLabel::kLinePitch);
    const QFontMetrics fm(label2->font());
    QVERIFY(qAbs(mail->x() - (label2->x() + fm.horizontalAdvance(S("E-Mail: ")))) <= 4);
    // Eleven lines fill the appeal's box exactly.
    QCOMPARE(11 * ui::LinePitchLabel::kLinePitch, Child(*m_form, "sLabel1")->height());
    for (QWidget* w : Child(*m_form, "sPanel1")->findChildren<QWidget*>()) {
        QCOMPARE(w->font().family(), S("Tahoma"));
        QCOMPARE(w->font().pixelSize(), 11);
        QVERIFY(!w->font().bold() && !w->font().italic() && !w->font().underline());
    }
}

void AboutTest::controlsSitAtTheirPlacesInStackingOrder()
{
    struct Place {
        const char* name;
        QRect rect;
    };
    // Lowest first, as they lie on the panel.
    const Place kPlaces[] = {
        {"sImage2", {296, 17, 105, 105}},   {"sLabel1", {119, 8, 229, 143}},
        {"sImage1", {16, 8, 97, 89}},       {"sImage3", {11, 147, 70, 60}},
        {"sImage4", {87, 157, 60, 40}},     {"sImage5", {153, 157, 40, 40}},
        {"sImage6", {199, 157, 40, 40}},    {"sImage7", {245, 157, 40, 40}},
        {"sLabel2", {40, 224, 315, 78}},    {"sImage8", {295, 143, 86, 68}},
        {"sWebLabel1", {76, 289, 117, 13}}, {"sBitBtn1", {144, 352, 75, 25}},
    };
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    QCOMPARE(m_form->frameGeometry().size(), QSize(430, 450));
    QCOMPARE(m_form->minimumSize(), QSize(430, 450));
    QCOMPARE(m_form->maximumSize(), QSize(430, 450));
    QCOMPARE(m_form->contentsRect().size(), QSize(414, 411));

    auto* panel = Child<skin::TsPanel>(*m_form, "sPanel1");
    QCOMPARE(panel->geometry(), QRect(8, 8, 400, 393));
    QCOMPARE(panel->parentWidget()->geometry(), m_form->contentsRect());

    QStringList order;
    for (QObject* child : panel->children()) {
        if (child->isWidgetType())
            order.append(child->objectName());
    }
    QStringList want;
    for (const Place& p : kPlaces) {
        want.append(QString::fromLatin1(p.name));
        QWidget* w = Child(*m_form, p.name);
        QCOMPARE(w->parentWidget(), panel);
        QVERIFY2(w->geometry() == p.rect, p.name);
    }
    QCOMPARE(order, want);

    // The scale of the screen only changes device pixels: the window grabs at that many.
    const qreal dpr = m_form->devicePixelRatioF();
    if (qEnvironmentVariableIsSet("VELMORA_EXPECTED_SCALE"))
        QCOMPARE(dpr, qEnvironmentVariable("VELMORA_EXPECTED_SCALE").toDouble());
    QCOMPARE(m_form->grab().size(), (QSizeF(430, 450) * dpr).toSize());

    // Only the close button takes the focus.
    for (QWidget* w : m_form->findChildren<QWidget*>()) {
        if (w != Child(*m_form, "sBitBtn1"))
            QVERIFY2(w->focusPolicy() == Qt::NoFocus || !w->isVisibleTo(m_form.get()) ||
                         !w->isEnabled(),
                     qPrintable(w->objectName() + S(" ") + S(w->metaObject()->className())));
    }
    QCOMPARE(QApplication::focusWidget(), Child(*m_form, "sBitBtn1"));
}

void AboutTest::titleBarShowsIconAndAddedTitle()
{
    auto* provider = m_form->findChild<skin::TsSkinProvider*>();
    QVERIFY(provider);
    QCOMPARE(provider->displayedTitle(), S("About..."));
    QCOMPARE(provider->titleIconSize(), QSize(25, 25));
    QCOMPARE(provider->titleIconRect().size(), QSize(25, 25));
    QCOMPARE(provider->frameMargins(), QMargins(8, 31, 8, 8));
}

void AboutTest::everyPictureShowsItsArtwork()
{
    const char* kPictures[][3] = {
        {"sImage1", "dollar", "left"},     {"sImage2", "coffee", "left"},
        {"sImage3", "webmoney", "centre"}, {"sImage4", "paypal", "centre"},
        {"sImage5", "bitcoin", "centre"},  {"sImage6", "ethereum", "centre"},
        {"sImage7", "litecoin", "centre"}, {"sImage8", "payment", "centre"},
    };
    for (const auto& [name, art, place] : kPictures) {
        auto* image = Child<skin::TsImage>(*m_form, name);
        const QString path = S(":/artwork/") + S(art) + S(".svg");
        QCOMPARE(image->picture(), path);
        QVERIFY2(QSvgRenderer(path).isValid(), art);
        QCOMPARE(image->centered(), qstrcmp(place, "centre") == 0);
        QVERIFY(image->proportional());
        QVERIFY(!image->reflected());
        // Every picture fills its box along one side and keeps its own aspect.
        const QRectF r = image->pictureRect();
        QVERIFY2(qAbs(r.width() - image->width()) < 0.5 || qAbs(r.height() - image->height()) < 0.5,
                 name);
    }
}

void AboutTest::mailLinkReachesTheMailProgram()
{
    const QString address = S(ui::maker::kEmailAddress);
    const QString subject = S(ui::maker::kMailSubject);
    QCOMPARE(ui::MailUrlText(address, subject),
             S("mailto: ") + address + S("?subject=Velmora Blocked IP liste"));
    // A maker's address with blanks on both sides, or none, gives the same URL.
    QCOMPARE(ui::MailUrl(S("mailto:  a@example.org ?subject=x y")),
             QUrl(S("mailto:a@example.org?subject=x%20y")));
    QCOMPARE(ui::MailUrl(S("mailto:a@example.org")), QUrl(S("mailto:a@example.org")));

    auto* mail = Child<skin::TsWebLabel>(*m_form, "sWebLabel1");
    QCOMPARE(mail->cursor().shape(), Qt::PointingHandCursor);
    m_form->show();
    Click(mail);
    QCOMPARE(m_catcher.urls.size(), 1);
    const QUrl url = m_catcher.urls.front();
    QCOMPARE(url.scheme(), S("mailto"));
    // No blank in front of the address: a mail program would take it as part of the address.
    QCOMPARE(url.path(), address);
    QCOMPARE(QUrlQuery(url).queryItemValue(S("subject"), QUrl::FullyDecoded), subject);
    QCOMPARE(url.toEncoded(),
             QByteArray("mailto:") + address.toUtf8() + "?subject=Velmora%20Blocked%20IP%20liste");
}

void AboutTest::picturesOpenTheirPages_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("url");
    QTest::addColumn<Qt::CursorShape>("cursor");
    // The dollar picture opens the homepage although its cursor stays an arrow.
    QTest::newRow("dollar: homepage")
        << S("sImage1") << S(ui::maker::kHomepageUrl) << Qt::ArrowCursor;
    QTest::newRow("webmoney") << S("sImage3") << S(ui::maker::kWebMoneyUrl)
                              << Qt::PointingHandCursor;
    QTest::newRow("paypal") << S("sImage4") << S(ui::maker::kPayPalUrl) << Qt::PointingHandCursor;
    QTest::newRow("further payment")
        << S("sImage8") << S(ui::maker::kFurtherPaymentUrl) << Qt::PointingHandCursor;
}

void AboutTest::picturesOpenTheirPages()
{
    QFETCH(QString, control);
    QFETCH(QString, url);
    QFETCH(Qt::CursorShape, cursor);
    auto* image = Child<skin::TsImage>(*m_form, control.toLatin1().constData());
    QCOMPARE(image->cursor().shape(), cursor);
    m_form->show();
    Click(image);
    QCOMPARE(m_catcher.urls, QList<QUrl>{QUrl(url)});
    QCOMPARE(m_catcher.urls.front().toString(QUrl::FullyEncoded), url);
    QVERIFY(m_form->isVisible());
    QVERIFY(m_shown.isEmpty());
}

void AboutTest::picturesCopyTheirAddresses_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("confirmation");
    QTest::newRow("bitcoin") << S("sImage5") << S(ui::maker::kBitcoinAddress)
                             << S("Bitcoin address copied to clipboard");
    QTest::newRow("ethereum") << S("sImage6") << S(ui::maker::kEthereumAddress)
                              << S("Ethereum ETH address copied to clipboard");
    QTest::newRow("litecoin") << S("sImage7") << S(ui::maker::kLitecoinAddress)
                              << S("Litecoin address copied to clipboard");
}

void AboutTest::picturesCopyTheirAddresses()
{
    QFETCH(QString, control);
    QFETCH(QString, address);
    QFETCH(QString, confirmation);
    QGuiApplication::clipboard()->setText(S("something else"));
    auto* image = Child<skin::TsImage>(*m_form, control.toLatin1().constData());
    QCOMPARE(image->cursor().shape(), Qt::PointingHandCursor);
    m_form->show();
    Click(image);
    QCOMPARE(QGuiApplication::clipboard()->text(), address);
    QCOMPARE(m_shown.size(), 1);
    QCOMPARE(m_shown.front().text, confirmation);
    QCOMPARE(m_shown.front().owner, m_form.get());
    QVERIFY(m_catcher.urls.isEmpty());
    QVERIFY(m_form->isVisible());
}

void AboutTest::confirmationIsAnIconlessBoxWithTheTitle()
{
    TForm2 form(m_main.get()); // with the real message box
    form.show();
    struct Seen {
        bool box = false;
        QString title, text;
        QMessageBox::Icon icon = QMessageBox::Critical;
        QList<QMessageBox::StandardButton> buttons;
    } seen;
    // Read everything first and close the box, so a wrong value fails instead of hanging.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        seen = {true, box->windowTitle(), box->text(), box->icon(), {}};
        for (QAbstractButton* b : box->buttons())
            seen.buttons.append(box->standardButton(b));
        box->buttons().front()->click();
    });
    Click(Child(form, "sImage6"));
    QVERIFY(seen.box);
    QCOMPARE(seen.title, ui::Application::Instance()->Title());
    QCOMPARE(seen.title, S("about_tests"));
    QCOMPARE(seen.text, S("Ethereum ETH address copied to clipboard"));
    QCOMPARE(seen.icon, QMessageBox::NoIcon);
    QCOMPARE(seen.buttons, QList<QMessageBox::StandardButton>{QMessageBox::Ok});
    QVERIFY(form.isVisible());
}

void AboutTest::clipboardChangedBeforeReadBackShowsNothing()
{
    // A clipboard manager that rewrites what was put there, even by one character.
    const QString rewritten = S(ui::maker::kBitcoinAddress) + S(" ");
    m_form->SetAfterClipboardWrite([&] { QGuiApplication::clipboard()->setText(rewritten); });
    m_form->show();
    Click(Child(*m_form, "sImage5"));
    QVERIFY(m_shown.isEmpty());

    m_form->SetAfterClipboardWrite([] { QGuiApplication::clipboard()->clear(); });
    Click(Child(*m_form, "sImage7"));
    QVERIFY(m_shown.isEmpty());
    QVERIFY(m_form->isVisible());
}

void AboutTest::secondClickConfirmsAgainAndLastCopyWins()
{
    m_form->show();
    Click(Child(*m_form, "sImage5"));
    Click(Child(*m_form, "sImage5"));
    QCOMPARE(m_shown.size(), 2);
    QCOMPARE(QGuiApplication::clipboard()->text(), S(ui::maker::kBitcoinAddress));
    QCOMPARE(QGuiApplication::clipboard()->mimeData()->formats(), QStringList{S("text/plain")});

    Click(Child(*m_form, "sImage6"));
    QCOMPARE(m_shown.size(), 3);
    QCOMPARE(m_shown.back().text, S("Ethereum ETH address copied to clipboard"));
    QCOMPARE(QGuiApplication::clipboard()->text(), S(ui::maker::kEthereumAddress));
    QCOMPARE(QGuiApplication::clipboard()->mimeData()->formats(), QStringList{S("text/plain")});
}

void AboutTest::keys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("closes");
    QTest::newRow("Esc does nothing") << int(Qt::Key_Escape) << Qt::KeyboardModifiers() << false;
    QTest::newRow("Alt+S") << int(Qt::Key_S) << Qt::KeyboardModifiers(Qt::AltModifier) << true;
    QTest::newRow("Enter on the button") << int(Qt::Key_Return) << Qt::KeyboardModifiers() << true;
    QTest::newRow("space on the button") << int(Qt::Key_Space) << Qt::KeyboardModifiers() << true;
    QTest::newRow("S alone") << int(Qt::Key_S) << Qt::KeyboardModifiers() << false;
}

void AboutTest::keys()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, closes);
    QPointer<TForm2> form = m_form.get();
    QSignalSpy finished(m_form.get(), &QDialog::finished);
    m_form->open(); // a modal showing, as the main window's exec() is, that returns at once
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    QWidget* focus = QApplication::focusWidget();
    QCOMPARE(focus, Child(*m_form, "sBitBtn1"));
    QTest::keyClick(focus, Qt::Key(key), modifiers);
    if (closes) {
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished.front().front().toInt(), int(QDialog::Rejected));
        QVERIFY(!m_form->isVisible());
    } else {
        QTest::qWait(200); // longer than a pressed button's click animation
        QCOMPARE(finished.size(), 0);
        QVERIFY(m_form->isVisible());
    }
    QVERIFY(form);
}

void AboutTest::everyCloseHidesWithoutDestroying_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("close button") << S("sBitBtn1");
    QTest::newRow("title bar close") << S("title");
    QTest::newRow("Alt+F4") << S("altf4");
    QTest::newRow("system menu") << S("menu");
}

void AboutTest::everyCloseHidesWithoutDestroying()
{
    QFETCH(QString, how);
    QPointer<TForm2> form = m_form.get();
    QSignalSpy finished(m_form.get(), &QDialog::finished);
    m_form->open();
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    if (how == S("sBitBtn1")) {
        Click(Child(*m_form, "sBitBtn1"));
    } else if (how == S("title")) {
        m_form->findChild<skin::TsSkinProvider*>()->closeButton()->click();
    } else if (how == S("altf4")) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F4, Qt::AltModifier);
    } else {
        auto* provider = m_form->findChild<skin::TsSkinProvider*>();
        provider->showSystemMenu(m_form->mapToGlobal(provider->titleBarRect().center()));
        auto* menu = m_form->findChild<QMenu*>(S("systemMenu"));
        QVERIFY(menu);
        QCOMPARE(menu->actions().size(), 1);
        menu->actions().front()->trigger();
    }
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(finished.front().front().toInt(), int(QDialog::Rejected));
    QVERIFY(!m_form->isVisible());
    QVERIFY(form);
    QVERIFY(!m_form->testAttribute(Qt::WA_DeleteOnClose));

    // The same window opens again.
    m_form->open();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    QCOMPARE(m_form.get(), form.data());
}

void AboutTest::firstShowingIsCentredOverTheMainWindow()
{
    m_main->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_main.get()));
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    const QPoint offset = m_form->frameGeometry().center() - m_main->frameGeometry().center();
    QVERIFY2(offset.manhattanLength() <= 2, qPrintable(QString::number(offset.manhattanLength())));
}

void AboutTest::firstShowingStaysInsideTheWorkArea()
{
    const QRect area = m_main->screen()->availableGeometry();
    struct Case {
        const char* name;
        QPoint mainAt;
    };
    const Case kCases[] = {
        {"main window at the bottom right", area.bottomRight() - QPoint(420, 420)},
        {"main window past the top left", area.topLeft() - QPoint(300, 300)},
    };
    for (const Case& c : kCases) {
        QWidget main;
        main.setGeometry(QRect(c.mainAt, QSize(405, 410)));
        TForm2 form(&main);
        form.show();
        QVERIFY2(area.contains(form.frameGeometry()), c.name);
    }
}

void AboutTest::laterShowingsKeepWhereItWasClosed()
{
    m_main->show();
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    // Moved as a drag of the title bar moves it: by the window system, not by QWidget::move.
    const QPoint moved = m_form->pos() + QPoint(37, -21);
    m_form->windowHandle()->setPosition(moved);
    QTRY_COMPARE(m_form->pos(), moved);
    Child<QAbstractButton>(*m_form, "sBitBtn1")->click();
    QVERIFY(!m_form->isVisible());
    m_main->move(m_main->pos() + QPoint(50, 50));
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    QCOMPARE(m_form->pos(), moved);
}

int main(int argc, char** argv)
{
    ui::Application application(argc, argv);
    AboutTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "AboutTest.moc"
