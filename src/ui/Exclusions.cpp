#include "ui/Exclusions.h"

#include "ui/Application.h"
#include "ui/MakerSettings.h"
#include "ui/QtText.h"
#include "ui/SkinnedDialog.h"
#include "ui_Exclusions.h"

#include "core/Error.h"
#include "core/text/Utf.h"

#include "skin/TsOpenDialog.h"

#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QStringList>

namespace {

const QString kFilesKey = QStringLiteral("Exclusions/Files");
const QString kSpecialKey = QStringLiteral("Exclusions/SpecialRanges");
const QString kExportedKey = QStringLiteral("Exclusions/ExportedDocuments");

// Paths are the system's bytes; the settings and the memos hold them as the file dialogs do.
std::vector<std::filesystem::path> Paths(const QStringList& names)
{
    std::vector<std::filesystem::path> paths;
    for (const QString& name : names) {
        if (!name.isEmpty())
            paths.emplace_back(QFile::encodeName(name).toStdString());
    }
    return paths;
}

QStringList Names(const std::vector<std::filesystem::path>& paths)
{
    QStringList names;
    for (const auto& path : paths)
        names << QFile::decodeName(QByteArray::fromStdString(path.native()));
    return names;
}

QStringList MemoLines(const QString& text)
{
    return text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
}

QString ChooseFile(QWidget* owner, const QString& filter)
{
    skin::TsOpenDialog dialog(owner);
    dialog.setFilter(filter);
    return dialog.execute() ? dialog.fileName() : QString();
}

void ReportError(QWidget* owner, const QString& text)
{
    ui::ShowMessage(text, QMessageBox::Critical, owner);
}

} // namespace

namespace ui {

std::unique_ptr<QSettings> UserSettings()
{
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                       QString::fromUtf8(ui::maker::kMakerName),
                                       QStringLiteral("VelmoraBannedIPList"));
}

core::ListRules ReadRuleSettings(const QSettings& settings)
{
    core::ListRules rules;
    rules.exclusionFiles = Paths(settings.value(kFilesKey).toStringList());
    rules.excludeSpecial = settings.value(kSpecialKey, false).toBool();
    rules.exportedDocuments = Paths(settings.value(kExportedKey).toStringList());
    return rules;
}

void WriteRuleSettings(QSettings& settings, const core::ListRules& rules)
{
    settings.setValue(kFilesKey, Names(rules.exclusionFiles));
    settings.setValue(kSpecialKey, rules.excludeSpecial);
    settings.setValue(kExportedKey, Names(rules.exportedDocuments));
}

} // namespace ui

TExclusions::TExclusions(QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::TExclusions>()), m_choice(ChooseFile),
      m_report(ReportError)
{
    m_ui->setupUi(this);
    ui::DressSkinnedDialog(*this, *m_ui->client, QStringLiteral("Exclusions"));

    connect(m_ui->sBitBtn1, &QPushButton::clicked, this, [this] { AddFile(false); });
    connect(m_ui->sBitBtn2, &QPushButton::clicked, this, [this] { AddFile(true); });
    connect(m_ui->sBitBtn3, &QPushButton::clicked, this, &TExclusions::accept);
    connect(m_ui->sBitBtn4, &QPushButton::clicked, this, &TExclusions::reject);
    setFixedSize(430, 400);
}

TExclusions::~TExclusions() = default;

void TExclusions::SetRules(const core::ListRules& rules)
{
    m_ui->sMemo1->setText(Names(rules.exclusionFiles).join(QStringLiteral("\r\n")));
    m_ui->sCheckBox1->setChecked(rules.excludeSpecial);
    m_ui->sMemo2->setText(Names(rules.exportedDocuments).join(QStringLiteral("\r\n")));
}

core::ListRules TExclusions::Rules() const
{
    core::ListRules rules;
    rules.exclusionFiles = Paths(MemoLines(m_ui->sMemo1->text()));
    rules.excludeSpecial = m_ui->sCheckBox1->isChecked();
    rules.exportedDocuments = Paths(MemoLines(m_ui->sMemo2->text()));
    return rules;
}

void TExclusions::SetFileChoice(FileChoice choice)
{
    m_choice = std::move(choice);
}

void TExclusions::SetReport(Report report)
{
    m_report = std::move(report);
}

void TExclusions::AddFile(bool exported)
{
    const QString name =
        m_choice(this, exported ? QStringLiteral("Export documents (*.xml)|*.xml|All files (*)|*")
                                : QStringLiteral("Text files (*.txt)|*.txt|All files (*)|*"));
    if (name.isEmpty())
        return;
    skin::TsMemo* memo = exported ? m_ui->sMemo2 : m_ui->sMemo1;
    QStringList lines = MemoLines(memo->text());
    lines.removeAll(QString());
    if (!lines.contains(name))
        lines << name;
    memo->setText(lines.join(QStringLiteral("\r\n")));
}

void TExclusions::accept()
{
    try {
        core::LoadListRules(Rules());
    } catch (const core::Error& e) {
        m_report(this, ui::FromUtf8(e.what()));
        return;
    }
    QDialog::accept();
}
