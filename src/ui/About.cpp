#include "ui/About.h"

#include "ui/Application.h"
#include "ui/LinePitchLabel.h"
#include "ui/MakerSettings.h"
#include "ui/SkinnedDialog.h"
#include "ui_About.h"

#include "skin/TsImage.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QScreen>
#include <QStringList>
#include <QUrlQuery>

#include <algorithm>
#include <string_view>

namespace {

// A maker who replaces a value in MakerSettings.h with one of the wrong form learns it here,
// at build time, rather than from a donor whose wallet refuses the address.
constexpr bool IsBase58(std::string_view s)
{
    constexpr std::string_view kAlphabet =
        "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
    for (char c : s) {
        if (kAlphabet.find(c) == std::string_view::npos)
            return false;
    }
    return true;
}

constexpr bool IsCoinAddress(std::string_view s, char first)
{
    return s.size() == 34 && s.front() == first && IsBase58(s);
}

constexpr bool IsEthereumAddress(std::string_view s)
{
    if (s.size() != 42 || s.substr(0, 2) != "0x")
        return false;
    for (char c : s.substr(2)) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

static_assert(IsCoinAddress(ui::maker::kBitcoinAddress, '1'));
static_assert(IsCoinAddress(ui::maker::kLitecoinAddress, 'L'));
static_assert(IsEthereumAddress(ui::maker::kEthereumAddress));

// Set here rather than in the form: uic turns the CR LF between the lines into LF.
QString Appeal()
{
    return QStringList{
        QStringLiteral("Если вам нравится программа, "),
        QStringLiteral("вы можете угостить автора чашечкой кофе."),
        QString(),
        QStringLiteral("Я бы хотел лично поблагодарить"),
        QStringLiteral("вас за ваше щедрое пожертвование."),
        QString(),
        QStringLiteral("If you like the program, "),
        QStringLiteral("You can buy the author a cup of coffee."),
        QString(),
        QStringLiteral("I would like to personally thank"),
        QStringLiteral("you for your generous donation."),
    }
        .join(QStringLiteral("\r\n"));
}

QString ProductLines()
{
    return QStringList{
        QStringLiteral("Product Name : Velmora Banned IP List"),
        QString(),
        QStringLiteral("Versin: 1.0"),
        QString(),
        QString::fromUtf8(ui::maker::kMakerLine),
        QStringLiteral("E-Mail: "),
    }
        .join(QStringLiteral("\r\n"));
}

void OpenPage(const char* url)
{
    // The desktop's handler for the scheme opens it; what it answers is not ours to report.
    QDesktopServices::openUrl(QUrl(QString::fromUtf8(url)));
}

void ShowConfirmation(QWidget* owner, const QString& text)
{
    ui::ShowMessage(text, QMessageBox::NoIcon, owner);
}

} // namespace

namespace ui {

QString MailUrlText(const QString& address, const QString& subject)
{
    return QStringLiteral("mailto: ") + address + QStringLiteral("?subject=") + subject;
}

QUrl MailUrl(const QString& written)
{
    const QString scheme = QStringLiteral("mailto:");
    QString rest = written.startsWith(scheme) ? written.mid(scheme.size()) : written;
    const qsizetype question = rest.indexOf(QLatin1Char('?'));
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(rest.left(question).trimmed());
    if (question >= 0)
        url.setQuery(rest.mid(question + 1));
    return url;
}

} // namespace ui

TForm2::TForm2(QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::TForm2>()), m_confirmation(ShowConfirmation)
{
    m_ui->setupUi(this);
    ui::DressSkinnedDialog(*this, *m_ui->client, QStringLiteral("About..."));

    m_ui->sLabel1->setText(Appeal());
    m_ui->sLabel2->setText(ProductLines());
    const QString address = QString::fromUtf8(ui::maker::kEmailAddress);
    m_ui->sWebLabel1->setText(QLatin1Char(' ') + address);
    const QString mail = ui::MailUrlText(address, QString::fromUtf8(ui::maker::kMailSubject));
    m_ui->sWebLabel1->setUrl(ui::MailUrl(mail).toString(QUrl::FullyEncoded));

    connect(m_ui->sImage1, &skin::TsImage::clicked, this, &TForm2::sImage1Click);
    connect(m_ui->sImage3, &skin::TsImage::clicked, this, &TForm2::sImage3Click);
    connect(m_ui->sImage4, &skin::TsImage::clicked, this, &TForm2::sImage4Click);
    connect(m_ui->sImage5, &skin::TsImage::clicked, this, &TForm2::sImage5Click);
    connect(m_ui->sImage6, &skin::TsImage::clicked, this, &TForm2::sImage6Click);
    connect(m_ui->sImage7, &skin::TsImage::clicked, this, &TForm2::sImage7Click);
    connect(m_ui->sImage8, &skin::TsImage::clicked, this, &TForm2::sImage8Click);

    // The provider's frame margins hold the title bar and frame; the client area stays 414
    // by 411 inside the fixed outer size.
    setFixedSize(430, 450);
    m_ui->sBitBtn1->setFocus();
}

TForm2::~TForm2() = default;

void TForm2::SetConfirmation(Confirmation confirmation)
{
    m_confirmation = std::move(confirmation);
}

void TForm2::SetAfterClipboardWrite(std::function<void()> hook)
{
    m_afterClipboardWrite = std::move(hook);
}

void TForm2::sImage1Click()
{
    OpenPage(ui::maker::kHomepageUrl);
}

void TForm2::sImage3Click()
{
    OpenPage(ui::maker::kWebMoneyUrl);
}

void TForm2::sImage4Click()
{
    OpenPage(ui::maker::kPayPalUrl);
}

void TForm2::sImage8Click()
{
    OpenPage(ui::maker::kFurtherPaymentUrl);
}

void TForm2::sImage5Click()
{
    CopyAddress(QString::fromUtf8(ui::maker::kBitcoinAddress),
                QStringLiteral("Bitcoin address copied to clipboard"));
}

void TForm2::sImage6Click()
{
    CopyAddress(QString::fromUtf8(ui::maker::kEthereumAddress),
                QStringLiteral("Ethereum ETH address copied to clipboard"));
}

void TForm2::sImage7Click()
{
    CopyAddress(QString::fromUtf8(ui::maker::kLitecoinAddress),
                QStringLiteral("Litecoin address copied to clipboard"));
}

void TForm2::CopyAddress(const QString& address, const QString& confirmation)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(address);
    if (m_afterClipboardWrite)
        m_afterClipboardWrite();
    // The clipboard is shared with every program on the desktop: confirm only what is really
    // there now, not what was asked for.
    if (clipboard->text() == address)
        m_confirmation(this, confirmation);
}

void TForm2::keyPressEvent(QKeyEvent* event)
{
    // QDialog rejects on Esc; this window has no cancel button, so Esc does nothing.
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TForm2::setVisible(bool visible)
{
    // Placed before QDialog sees the showing: an explicit move marks the position as chosen,
    // so QDialog does not centre the window again on later showings and it reopens where it
    // was closed.
    if (visible && !m_placed) {
        m_placed = true;
        move(FirstPosition());
    }
    QDialog::setVisible(visible);
}

QPoint TForm2::FirstPosition() const
{
    const QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    QScreen* screen = owner ? owner->screen() : this->screen();
    const QRect area = screen->availableGeometry();
    const QSize size = frameGeometry().size();
    const QPoint centre = owner ? owner->frameGeometry().center() : area.center();
    QPoint pos(centre.x() - size.width() / 2, centre.y() - size.height() / 2);
    // Right and bottom first, so that a window larger than the work area keeps its title bar
    // and left edge on the screen.
    pos.setX(std::max(std::min(pos.x(), area.right() + 1 - size.width()), area.left()));
    pos.setY(std::max(std::min(pos.y(), area.bottom() + 1 - size.height()), area.top()));
    return pos;
}
