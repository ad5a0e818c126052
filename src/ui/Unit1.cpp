#include "ui/Unit1.h"

#include "core/AddressFile.h"
#include "core/BanList.h"
#include "skin/TsOpenDialog.h"
#include "skin/TsSaveDialog.h"
#include "skin/TsSkinManager.h"
#include "skin/TsSkinProvider.h"
#include "ui/Application.h"
#include "ui/MakerSettings.h"
#include "ui/QtText.h"
#include "ui_Unit1.h"

#include <QApplication>
#include <QIcon>

namespace {

skin::TsSkinManager* ActiveSkinManager(QObject* owner)
{
    // The skin is applied once, when the main window is created, before any control exists.
    auto* manager = new skin::TsSkinManager(owner);
    manager->setObjectName(QStringLiteral("sSkinManager1"));
    manager->Activate();
    return manager;
}

} // namespace

TForm1::TForm1(QWidget* parent)
    : QWidget(parent), sSkinManager1(ActiveSkinManager(this)), m_ui(std::make_unique<Ui::TForm1>()),
      sSkinProvider1(nullptr), sOpenDialog1(new skin::TsOpenDialog(this)),
      sSaveDialog1(new skin::TsSaveDialog(this)), m_openDialog(*sOpenDialog1),
      m_saveDialog(*sSaveDialog1)
{
    // Both windows and all their controls use the same font; set for the whole application
    // because the style sheet keeps dressed controls from inheriting a window's font.
    QApplication::setFont(skin::TsSkinManager::PixelFont(QStringLiteral("Tahoma"), 11));
    setFont(QApplication::font());
    m_ui->setupUi(this);
    sOpenDialog1->setObjectName(QStringLiteral("sOpenDialog1"));
    sSaveDialog1->setObjectName(QStringLiteral("sSaveDialog1"));
    setWindowIcon(QIcon(QStringLiteral(":/artwork/mainicon.svg")));
    move(274, 154);

    sSkinProvider1 = new skin::TsSkinProvider(this);
    sSkinProvider1->setObjectName(QStringLiteral("sSkinProvider1"));
    sSkinProvider1->setAddedTitleText(QStringLiteral("Velmora Banned IP addresses Liste"));
    sSkinProvider1->setTitleIcon(QStringLiteral(":/artwork/mainicon.svg"));
    sSkinProvider1->setTitleIconSize(QSize(25, 25));

    m_ui->sWebLabel1->setUrl(QString::fromUtf8(ui::maker::kHomepageUrl));

    connect(m_ui->sBitBtn1, &QAbstractButton::clicked, this, &TForm1::sBitBtn1Click);
    connect(m_ui->sBitBtn2, &QAbstractButton::clicked, this, &TForm1::sBitBtn2Click);
    connect(m_ui->sBitBtn3, &QAbstractButton::clicked, this, &TForm1::sBitBtn3Click);
    connect(m_ui->sMemo1, &skin::TsMemo::changed, this, &TForm1::sMemo1Change);
    connect(m_ui->sImage2, &skin::TsImage::clicked, this, &TForm1::sImage2Click);
}

TForm1::~TForm1() = default;

std::u16string TForm1::MemoText() const
{
    return ui::ToU16(m_ui->sMemo1->text());
}

void TForm1::ReplaceMemoText(std::u16string text)
{
    m_ui->sMemo1->setText(ui::ToQString(text));
}

std::u16string TForm1::ReasonText() const
{
    return ui::ToU16(m_ui->LabeledEdit1->text());
}

void TForm1::SetCaption(std::u16string_view caption)
{
    setWindowTitle(ui::ToQString(caption));
}

core::FileDialog& TForm1::OpenDialog()
{
    return m_openDialog;
}

core::FileDialog& TForm1::SaveDialog()
{
    return m_saveDialog;
}

void TForm1::sBitBtn1Click()
{
    core::OpenAddressFile(*this);
}

void TForm1::sBitBtn2Click()
{
    core::ExportBanList(*this, core::BanListKind::Discouraged);
}

void TForm1::sBitBtn3Click()
{
    core::ExportBanList(*this, core::BanListKind::Banned);
}

void TForm1::sMemo1Change()
{
    m_ui->sLabel1->setCaption(QStringLiteral("Total Ip : ") +
                              QString::number(m_ui->sMemo1->displayedLineCount()));
    const bool enabled = !m_ui->sMemo1->isEmpty() && !m_ui->LabeledEdit1->text().isEmpty();
    m_ui->sBitBtn2->setEnabled(enabled);
    m_ui->sBitBtn3->setEnabled(enabled);
}

void TForm1::sImage2Click()
{
    if (ui::Form2) {
        ui::ShowModal(*ui::Form2);
    }
}
