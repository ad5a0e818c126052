#include "ui/Exclusions.h"

#include "ui/Application.h"
#include "ui/MakerSettings.h"
#include "ui/QtText.h"
#include "ui/SkinnedDialog.h"
#include "ui_Exclusions.h"

#include "core/Error.h"
#include "core/text/Utf.h"

#include "skin/TsBitBtn.h"
#include "skin/TsOpenDialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QSettings>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <thread>

namespace {

const QString kFilesKey = QStringLiteral("Exclusions/Files");
const QString kSpecialKey = QStringLiteral("Exclusions/SpecialRanges");
const QString kExportedKey = QStringLiteral("Exclusions/ExportedDocuments");
const QString kKeepKey = QStringLiteral("Exclusions/Keep");
const QString kKeepCountKey = QStringLiteral("Exclusions/KeepCount");
const QString kIpv6Key = QStringLiteral("Exclusions/Ipv6");

// The keep box's entries, in its order, and their names in the settings.
constexpr core::KeepRule::Kind kKeepKinds[] = {core::KeepRule::Kind::ExactlyOnce,
                                               core::KeepRule::Kind::AtLeast,
                                               core::KeepRule::Kind::MostFrequent};
const QString kKeepNames[] = {QStringLiteral("once"), QStringLiteral("at-least"),
                              QStringLiteral("most-frequent")};

// How long a check may take before the window says that it reads.
constexpr int kCheckingNoteDelay = 150;

// Paths are the system's bytes; the settings and the lists hold them as the file dialogs do.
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

QStringList ListNames(const QListWidget& list)
{
    QStringList names;
    for (int i = 0; i < list.count(); ++i)
        names << list.item(i)->text();
    return names;
}

void SetListNames(QListWidget& list, const QStringList& names)
{
    list.clear();
    for (const QString& name : names) {
        list.addItem(name);
        list.item(list.count() - 1)->setToolTip(name);
    }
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

core::KeepRule ReadKeepSetting(const QSettings& settings)
{
    const QString name = settings.value(kKeepKey, kKeepNames[0]).toString();
    bool isNumber = false;
    const qulonglong n = settings.value(kKeepCountKey, 2).toULongLong(&isNumber);
    if (!isNumber || n == 0) {
        return core::KeepRule::ExactlyOnce();
    }
    if (name == kKeepNames[1]) {
        return core::KeepRule::AtLeast(n);
    }
    if (name == kKeepNames[2]) {
        return core::KeepRule::MostFrequent(n);
    }
    return core::KeepRule::ExactlyOnce();
}

void WriteKeepSetting(QSettings& settings, core::KeepRule keep)
{
    for (std::size_t i = 0; i < std::size(kKeepKinds); ++i) {
        if (kKeepKinds[i] == keep.kind()) {
            settings.setValue(kKeepKey, kKeepNames[i]);
        }
    }
    if (keep.IsDefault()) {
        settings.remove(kKeepCountKey);
    } else {
        settings.setValue(kKeepCountKey, QVariant::fromValue<qulonglong>(keep.n()));
    }
}

QString KeepRuleText(core::KeepRule keep)
{
    switch (keep.kind()) {
    case core::KeepRule::Kind::ExactlyOnce:
        break;
    case core::KeepRule::Kind::AtLeast:
        return keep.n() == 1
                   ? QStringLiteral("Kept: every address once")
                   : QStringLiteral("Kept: the addresses seen at least %1 times").arg(keep.n());
    case core::KeepRule::Kind::MostFrequent:
        return keep.n() == 1 ? QStringLiteral("Kept: the most frequent address")
                             : QStringLiteral("Kept: the %1 most frequent addresses").arg(keep.n());
    }
    return {};
}

core::AddressFamilies ReadFamiliesSetting(const QSettings& settings)
{
    return settings.value(kIpv6Key, false).toBool() ? core::AddressFamilies::Both
                                                    : core::AddressFamilies::Ipv4;
}

void WriteFamiliesSetting(QSettings& settings, core::AddressFamilies families)
{
    settings.setValue(kIpv6Key, core::ScansIpv6(families));
}

QString FamiliesText(core::AddressFamilies families)
{
    switch (families) {
    case core::AddressFamilies::Ipv4:
        break;
    case core::AddressFamilies::Ipv6:
        return QStringLiteral("Looked for: IPv6 addresses");
    case core::AddressFamilies::Both:
        return QStringLiteral("Looked for: IPv4 and IPv6 addresses");
    }
    return {};
}

} // namespace ui

TExclusions::TExclusions(QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::TExclusions>()), m_choice(ChooseFile),
      m_report(ReportError),
      m_check([](const core::ListRules& rules) { core::LoadListRules(rules); })
{
    m_ui->setupUi(this);
    ui::DressSkinnedDialog(*this, *m_ui->client, QStringLiteral("Exclusions"))
        ->setObjectName(QStringLiteral("skinProvider"));
    // The answer buttons are the platform's, in its language like every other dialog's.
    m_ui->okButton->setText(ui::PlatformButtonText(QDialogButtonBox::Ok));
    m_ui->cancelButton->setText(ui::PlatformButtonText(QDialogButtonBox::Cancel));
    m_ui->okButton->setDefault(true);
    m_ui->checkingLabel->hide();
    // The note takes the room it needs only while it is shown; the row keeps its height.
    QSizePolicy notePolicy = m_ui->checkingLabel->sizePolicy();
    notePolicy.setRetainSizeWhenHidden(true);
    m_ui->checkingLabel->setSizePolicy(notePolicy);

    const auto wire = [this](QListWidget* list, QPushButton* add, QPushButton* remove,
                             bool exported) {
        connect(add, &QPushButton::clicked, this, [=, this] { AddFile(*list, exported); });
        connect(remove, &QPushButton::clicked, this, [list] { RemoveSelected(*list); });
        connect(list, &QListWidget::itemSelectionChanged, this, [this, list, remove] {
            remove->setEnabled(!m_checking && !list->selectedItems().isEmpty());
        });
    };
    wire(m_ui->exclusionFileList, m_ui->addExclusionFileButton, m_ui->removeExclusionFileButton,
         false);
    wire(m_ui->exportedDocumentList, m_ui->addExportedDocumentButton,
         m_ui->removeExportedDocumentButton, true);
    connect(m_ui->okButton, &QPushButton::clicked, this, &TExclusions::accept);
    connect(m_ui->cancelButton, &QPushButton::clicked, this, &TExclusions::reject);

    connect(m_ui->keepRuleBox, &QComboBox::currentIndexChanged, this, [this] { ShowKeepCount(); });
    ShowKeepCount();

    for (QListWidget* list : {m_ui->exclusionFileList, m_ui->exportedDocumentList})
        list->setMinimumHeight(90);
    // The skin's buttons have no padding above and below the text: in a layout they
    // take the main window's button height, not the text's.
    for (skin::TsBitBtn* button : findChildren<skin::TsBitBtn*>())
        button->setMinimumHeight(23);
    setMinimumWidth(460);
    resize(QSize(460, 420).expandedTo(minimumSizeHint()));
}

TExclusions::~TExclusions() = default;

void TExclusions::SetRules(const core::ListRules& rules)
{
    SetListNames(*m_ui->exclusionFileList, Names(rules.exclusionFiles));
    m_ui->specialRangesCheckBox->setChecked(rules.excludeSpecial);
    SetListNames(*m_ui->exportedDocumentList, Names(rules.exportedDocuments));
}

core::ListRules TExclusions::Rules() const
{
    core::ListRules rules;
    rules.exclusionFiles = Paths(ListNames(*m_ui->exclusionFileList));
    rules.excludeSpecial = m_ui->specialRangesCheckBox->isChecked();
    rules.exportedDocuments = Paths(ListNames(*m_ui->exportedDocumentList));
    return rules;
}

void TExclusions::SetKeep(core::KeepRule keep)
{
    for (int i = 0; i < int(std::size(kKeepKinds)); ++i) {
        if (kKeepKinds[i] == keep.kind()) {
            m_ui->keepRuleBox->setCurrentIndex(i);
        }
    }
    if (!keep.IsDefault()) {
        m_ui->keepCountBox->setValue(
            int(std::min<std::uint64_t>(keep.n(), std::uint64_t(m_ui->keepCountBox->maximum()))));
    }
    ShowKeepCount();
}

core::KeepRule TExclusions::Keep() const
{
    const auto n = std::uint64_t(m_ui->keepCountBox->value());
    switch (kKeepKinds[std::max(0, m_ui->keepRuleBox->currentIndex())]) {
    case core::KeepRule::Kind::ExactlyOnce:
        break;
    case core::KeepRule::Kind::AtLeast:
        return core::KeepRule::AtLeast(n);
    case core::KeepRule::Kind::MostFrequent:
        return core::KeepRule::MostFrequent(n);
    }
    return core::KeepRule::ExactlyOnce();
}

// N only where the rule takes one.
void TExclusions::ShowKeepCount()
{
    const bool takesCount = m_ui->keepRuleBox->currentIndex() > 0;
    m_ui->keepCountBox->setEnabled(!m_checking && takesCount);
    m_ui->keepCountLabel->setEnabled(takesCount);
}

void TExclusions::SetFamilies(core::AddressFamilies families)
{
    m_ui->ipv6CheckBox->setChecked(core::ScansIpv6(families));
}

core::AddressFamilies TExclusions::Families() const
{
    return m_ui->ipv6CheckBox->isChecked() ? core::AddressFamilies::Both
                                           : core::AddressFamilies::Ipv4;
}

void TExclusions::SetFileChoice(FileChoice choice)
{
    m_choice = std::move(choice);
}

void TExclusions::SetReport(Report report)
{
    m_report = std::move(report);
}

void TExclusions::SetCheck(Check check)
{
    m_check = std::move(check);
}

void TExclusions::AddFile(QListWidget& list, bool exported)
{
    QString name =
        m_choice(this, exported ? QStringLiteral("Export documents (*.xml)|*.xml|All files (*)|*")
                                : QStringLiteral("Text files (*.txt)|*.txt|All files (*)|*"));
    if (name.isEmpty())
        return;
    // Kept by its full path: the rules apply to every later open, from wherever it starts.
    name = QFileInfo(name).absoluteFilePath();
    QStringList names = ListNames(list);
    if (!names.contains(name)) {
        names << name;
        SetListNames(list, names);
    }
}

void TExclusions::RemoveSelected(QListWidget& list)
{
    qDeleteAll(list.selectedItems());
}

void TExclusions::SetChecking(bool checking)
{
    m_checking = checking;
    for (QWidget* control : std::initializer_list<QWidget*>{
             m_ui->exclusionFileList, m_ui->addExclusionFileButton, m_ui->specialRangesCheckBox,
             m_ui->exportedDocumentList, m_ui->addExportedDocumentButton, m_ui->keepRuleBox,
             m_ui->ipv6CheckBox, m_ui->okButton, m_ui->cancelButton})
        control->setEnabled(!checking);
    ShowKeepCount();
    m_ui->removeExclusionFileButton->setEnabled(
        !checking && !m_ui->exclusionFileList->selectedItems().isEmpty());
    m_ui->removeExportedDocumentButton->setEnabled(
        !checking && !m_ui->exportedDocumentList->selectedItems().isEmpty());
    if (checking) {
        QApplication::setOverrideCursor(Qt::BusyCursor);
    } else {
        QApplication::restoreOverrideCursor();
        m_ui->checkingLabel->hide();
    }
}

std::exception_ptr TExclusions::CheckOnWorker(const core::ListRules& rules)
{
    std::exception_ptr failure;
    QEventLoop loop;
    QTimer note;
    note.setSingleShot(true);
    connect(&note, &QTimer::timeout, m_ui->checkingLabel, &QWidget::show);
    SetChecking(true);
    note.start(kCheckingNoteDelay);
    std::thread worker([&] {
        try {
            m_check(rules);
        } catch (...) {
            failure = std::current_exception();
        }
        QMetaObject::invokeMethod(
            &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    SetChecking(false);
    return failure;
}

void TExclusions::accept()
{
    if (m_checking)
        return;
    const core::ListRules rules = Rules();
    if (const std::exception_ptr failure = CheckOnWorker(rules)) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& error) {
            m_report(this, ui::ErrorReportText(error));
        }
        return;
    }
    if (m_settings) {
        ui::WriteRuleSettings(*m_settings, rules);
        ui::WriteKeepSetting(*m_settings, Keep());
        ui::WriteFamiliesSetting(*m_settings, Families());
        m_settings->sync();
        if (m_settings->status() != QSettings::NoError) {
            m_report(this, QStringLiteral("The exclusions cannot be kept: the settings file %1 "
                                          "cannot be written.")
                               .arg(QDir::toNativeSeparators(m_settings->fileName())));
            return;
        }
    }
    QDialog::accept();
}

void TExclusions::reject()
{
    // The worker reads the files into memory of this window's call; it is waited for.
    if (!m_checking)
        QDialog::reject();
}
