#include "ui/Unit1.h"

#include "core/Error.h"
#include "core/documents/BanList.h"
#include "core/files/SystemText.h"
#include "core/load/AddressFile.h"
#include "core/text/TextFile.h"
#include "core/text/Utf.h"
#include "skin/TsOpenDialog.h"
#include "skin/TsSaveDialog.h"
#include "skin/TsSkinManager.h"
#include "skin/TsSkinProvider.h"
#include "ui/Application.h"
#include "ui/Exclusions.h"
#include "ui/MakerSettings.h"
#include "ui/QtText.h"
#include "ui_Unit1.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDropEvent>
#include <QIcon>
#include <QMimeData>
#include <QSettings>
#include <QShortcut>
#include <QUrl>

#include <cerrno>
#include <optional>
#include <system_error>

namespace {

skin::TsSkinManager* ActiveSkinManager(QObject* owner)
{
    // The skin is applied once, when the main window is created, before any control exists.
    auto* manager = new skin::TsSkinManager(owner);
    manager->setObjectName(QStringLiteral("sSkinManager1"));
    manager->Activate();
    return manager;
}

// How often a running load's progress is shown, and from when on.
constexpr int kProgressInterval = 50;
constexpr qint64 kProgressDelay = 300;

// The bytes of the file a local URL names, exactly as the system spells them.
QByteArray LocalPathBytes(const QUrl& url)
{
    return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
}

std::filesystem::path SystemPath(const QByteArray& bytes)
{
    return std::filesystem::path(std::string(bytes.constData(), size_t(bytes.size())));
}

// The local files a drag carries, in its order; nothing when any of them is a folder or a
// remote URL.
std::optional<QList<QUrl>> LocalFiles(const QMimeData* mime)
{
    if (!mime || !mime->hasUrls() || mime->urls().isEmpty()) {
        return std::nullopt;
    }
    const QList<QUrl> urls = mime->urls();
    for (const QUrl& url : urls) {
        const QString host = url.host();
        if (!url.isLocalFile() || !(host.isEmpty() || host == QLatin1String("localhost"))) {
            return std::nullopt;
        }
        std::error_code error;
        if (std::filesystem::is_directory(SystemPath(LocalPathBytes(url)), error)) {
            return std::nullopt;
        }
    }
    return urls;
}

// How long the notice of what the rules left out stays.
constexpr int kNoticeTime = 4000;

// Qt carries file names as text: a name whose bytes are not UTF-8 reaches the window with
// U+FFFD in place of them, and opening that text would open another file or none. Where only
// the text is known (the dialog's choice), a U+FFFD may be such a loss and is refused.
[[noreturn]] void RefuseName(std::u16string_view shownName)
{
    throw core::Error(core::CannotOpenText(shownName, core::SystemErrorText(EILSEQ)));
}

void RefuseLostName(const std::u16string& name)
{
    if (name.find(u'\uFFFD') != std::u16string::npos) {
        RefuseName(name);
    }
}

} // namespace

TForm1::TForm1(QWidget* parent)
    : QWidget(parent), sSkinManager1(ActiveSkinManager(this)), m_ui(std::make_unique<Ui::TForm1>()),
      sSkinProvider1(nullptr), sOpenDialog1(new skin::TsOpenDialog(this)),
      sSaveDialog1(new skin::TsSaveDialog(this)), m_openDialog(*sOpenDialog1),
      m_saveDialog(*sSaveDialog1), m_loader(ui::CoreAddressLoader()),
      m_cancelKey(new QShortcut(QKeySequence(Qt::Key_Escape), this))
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
    setAcceptDrops(true);

    sSkinProvider1 = new skin::TsSkinProvider(this);
    sSkinProvider1->setObjectName(QStringLiteral("sSkinProvider1"));
    sSkinProvider1->setAddedTitleText(QStringLiteral("Velmora Banned IP addresses Liste"));
    sSkinProvider1->setTitleIcon(QStringLiteral(":/artwork/mainicon.svg"));
    sSkinProvider1->setTitleIconSize(QSize(25, 25));

    m_ui->sWebLabel1->setUrl(QString::fromUtf8(ui::maker::kHomepageUrl));
    connect(sSkinProvider1->addSystemMenuCommand(QStringLiteral("Exclusions…")),
            &QAction::triggered, this,
            [this] { ui::RunReported(this, [this] { ShowExclusions(); }); });

    // The progress panel lies over the logo, the one place where it hides nothing the user
    // works with, and moves no control.
    m_ui->sPanel2->hide();
    m_ui->sPanel2->raise();
    m_ui->sLabel2->setAutoSize(false);
    m_progressLabel = m_ui->sLabel2->text();
    m_progressLabelGeometry = m_ui->sLabel2->geometry();
    m_noticeTimer.setSingleShot(true);
    m_noticeTimer.setInterval(kNoticeTime);
    connect(&m_noticeTimer, &QTimer::timeout, m_ui->sPanel2, &QWidget::hide);
    m_progressTimer.setInterval(kProgressInterval);
    connect(&m_progressTimer, &QTimer::timeout, this, &TForm1::ShowProgress);
    // Esc means something only while a load runs.
    m_cancelKey->setObjectName(QStringLiteral("sCancelKey"));
    m_cancelKey->setContext(Qt::WindowShortcut);
    m_cancelKey->setEnabled(false);
    connect(m_cancelKey, &QShortcut::activated, this, &TForm1::sBitBtn4Click);

    connect(m_ui->sBitBtn1, &QAbstractButton::clicked, this, &TForm1::sBitBtn1Click);
    connect(m_ui->sBitBtn2, &QAbstractButton::clicked, this, &TForm1::sBitBtn2Click);
    connect(m_ui->sBitBtn3, &QAbstractButton::clicked, this, &TForm1::sBitBtn3Click);
    connect(m_ui->sBitBtn4, &QAbstractButton::clicked, this, &TForm1::sBitBtn4Click);
    connect(m_ui->sMemo1, &skin::TsMemo::changed, this, &TForm1::sMemo1Change);
    connect(m_ui->sImage2, &skin::TsImage::clicked, this, &TForm1::sImage2Click);
}

TForm1::~TForm1()
{
    delete m_load.data();
}

std::u16string TForm1::MemoText() const
{
    return ui::ToU16(m_ui->sMemo1->text());
}

void TForm1::ReplaceMemoText(std::u16string text)
{
    QString memoText = ui::ToQString(text);
    text = {}; // a large list: give its memory back before the memo takes its own copy
    m_ui->sMemo1->setText(memoText);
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

void TForm1::closeEvent(QCloseEvent* event)
{
    // The program ends with the window; the worker stops at its next chunk and the window's
    // destruction waits for it.
    if (m_load) {
        m_load->Stop();
    }
    QWidget::closeEvent(event);
}

void TForm1::dragEnterEvent(QDragEnterEvent* event)
{
    dragMoveEvent(event);
}

void TForm1::dragMoveEvent(QDragMoveEvent* event)
{
    if (!Loading() && LocalFiles(event->mimeData())) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void TForm1::dropEvent(QDropEvent* event)
{
    const std::optional<QList<QUrl>> urls =
        Loading() ? std::nullopt : LocalFiles(event->mimeData());
    if (!urls) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // Opened once the drop has ended, so that the source is not kept waiting by an error box.
    QMetaObject::invokeMethod(
        this, [this, urls = *urls] { ui::RunReported(this, [&] { OpenDroppedFiles(urls); }); },
        Qt::QueuedConnection);
}

void TForm1::OpenDroppedFiles(const QList<QUrl>& urls)
{
    std::vector<QByteArray> files;
    for (const QUrl& url : urls) {
        files.push_back(LocalPathBytes(url));
    }
    OpenFiles(files);
}

void TForm1::OpenFiles(const std::vector<QByteArray>& files)
{
    if (Loading() || files.empty()) {
        return;
    }
    std::vector<std::filesystem::path> paths;
    std::vector<std::u16string> names;
    for (const QByteArray& bytes : files) {
        const std::optional<QString> name = ui::NameFromBytes(bytes);
        if (!name) {
            RefuseName(core::PathText(SystemPath(bytes)));
        }
        // The bytes are known here, so a name that really holds U+FFFD is that file's own.
        names.push_back(ui::ToU16(*name));
        paths.push_back(SystemPath(bytes));
    }
    const QString captionBefore = windowTitle();
    SetCaption(core::LoadCaption(names));
    StartLoad(std::move(paths), captionBefore);
}

void TForm1::OpenCommandLineFiles(const std::vector<QByteArray>& arguments)
{
    // Relative to where the program was started; the caption names every file by its full path.
    std::vector<QByteArray> files;
    for (const QByteArray& argument : arguments) {
        std::error_code error;
        const std::filesystem::path absolute =
            std::filesystem::absolute(SystemPath(argument), error);
        if (error) {
            files.push_back(argument);
            continue;
        }
        // "./access.log" is named "/folder/access.log", as a file manager names it.
        const std::string bytes = absolute.lexically_normal().native();
        files.emplace_back(bytes.data(), qsizetype(bytes.size()));
    }
    ui::RunReported(this, [&] { OpenFiles(files); });
}

void TForm1::StartLoad(std::vector<std::filesystem::path> paths, const QString& captionBefore)
{
    // Read afresh for every open: the Exclusions window may have changed them.
    core::ListRules rules = ui::ReadRuleSettings(*ui::UserSettings());
    auto* job = new ui::AddressLoadJob(
        std::move(paths), std::move(rules), m_loader,
        [this](ui::AddressLoadResult result) { LoadFinished(std::move(result)); });
    job->setParent(this);
    m_load = job;
    m_captionBefore = captionBefore;
    m_noticeTimer.stop();
    m_ui->sPanel2->hide();
    m_ui->sLabel2->setGeometry(m_progressLabelGeometry);
    m_ui->sLabel2->setWordWrap(false);
    m_ui->sLabel2->setText(m_progressLabel);
    m_ui->sProgressBar1->show();
    m_ui->sBitBtn4->show();
    SetLoadingState(true);
    m_loadClock.start();
    m_progressTimer.start();
}

void TForm1::LoadFinished(ui::AddressLoadResult result)
{
    // Called from inside the job's own delivery: it goes once that has returned.
    m_load->deleteLater();
    m_load = nullptr;
    m_progressTimer.stop();
    m_ui->sPanel2->hide();
    SetLoadingState(false);
    if (result.cancelled) {
        setWindowTitle(m_captionBefore);
        return;
    }
    if (result.error) {
        ui::ReportException(result.error, this);
        return;
    }
    const std::size_t leftOut = result.leftOut;
    ui::RunReported(this, [&] { ReplaceMemoText(std::move(result.text)); });
    ShowLeftOut(leftOut);
}

void TForm1::ShowLeftOut(std::size_t leftOut)
{
    // The count label keeps its text; its tooltip keeps saying what the rules did.
    const QString text =
        leftOut == 0 ? QString()
                     : QString::number(leftOut) +
                           (leftOut == 1 ? QStringLiteral(" address left out by the exclusions")
                                         : QStringLiteral(" addresses left out by the exclusions"));
    m_ui->sLabel1->setToolTip(text);
    if (leftOut == 0) {
        return;
    }
    // Where the load's progress stood, for a few seconds.
    m_ui->sProgressBar1->hide();
    m_ui->sBitBtn4->hide();
    m_ui->sLabel2->setWordWrap(true);
    m_ui->sLabel2->setGeometry(m_progressLabelGeometry.x(), m_progressLabelGeometry.y(),
                               m_progressLabelGeometry.width(), 60);
    m_ui->sLabel2->setText(text);
    m_ui->sPanel2->show();
    m_noticeTimer.start();
}

void TForm1::ShowExclusions()
{
    if (Loading()) {
        return;
    }
    const std::unique_ptr<QSettings> settings = ui::UserSettings();
    TExclusions window(this);
    window.SetRules(ui::ReadRuleSettings(*settings));
    if (window.exec() == QDialog::Accepted) {
        ui::WriteRuleSettings(*settings, window.Rules());
    }
}

void TForm1::SetLoadingState(bool loading)
{
    QWidget* const buttons[] = {m_ui->sBitBtn1, m_ui->sBitBtn2, m_ui->sBitBtn3};
    if (loading) {
        QWidget* focus = QApplication::focusWidget();
        m_focusBefore = focus && focus->window() == this ? focus : nullptr;
        for (size_t i = 0; i < std::size(buttons); ++i) {
            m_buttonsEnabledBefore[i] = buttons[i]->isEnabled();
            buttons[i]->setEnabled(false);
        }
    } else {
        for (size_t i = 0; i < std::size(buttons); ++i) {
            buttons[i]->setEnabled(m_buttonsEnabledBefore[i]);
        }
        if (m_focusBefore && m_focusBefore->isEnabled()) {
            m_focusBefore->setFocus();
        }
    }
    m_ui->sMemo1->setReadOnly(loading);
    m_ui->sBitBtn4->setEnabled(true);
    m_cancelKey->setEnabled(loading);
}

void TForm1::ShowProgress()
{
    if (!m_load) {
        return;
    }
    if (m_ui->sPanel2->isHidden() && m_loadClock.elapsed() >= kProgressDelay) {
        m_ui->sPanel2->show();
    }
    m_ui->sProgressBar1->setValue(m_load->Percent());
}

void TForm1::sBitBtn1Click()
{
    ui::RunReported(this, [this] {
        if (Loading()) {
            return;
        }
        const QString captionBefore = windowTitle();
        std::vector<std::filesystem::path> paths = core::ChooseAddressFiles(*this);
        if (paths.empty()) {
            return;
        }
        for (const std::u16string& name : m_openDialog.FileNames()) {
            RefuseLostName(name);
        }
        StartLoad(std::move(paths), captionBefore);
    });
}

void TForm1::sBitBtn2Click()
{
    ui::RunReported(this, [this] { core::ExportBanList(*this, core::BanListKind::Discouraged); });
}

void TForm1::sBitBtn3Click()
{
    ui::RunReported(this, [this] { core::ExportBanList(*this, core::BanListKind::Banned); });
}

void TForm1::sBitBtn4Click()
{
    if (m_load) {
        m_load->Stop();
        m_ui->sBitBtn4->setEnabled(false); // until the worker has answered
    }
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
