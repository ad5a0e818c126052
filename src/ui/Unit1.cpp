#include "ui/Unit1.h"

#include "core/Error.h"
#include "core/documents/BanList.h"
#include "core/files/SystemText.h"
#include "core/load/AddressFile.h"
#include "core/output/ListExport.h"
#include "core/scan/Ipv6Address.h"
#include "core/text/TextFile.h"
#include "core/text/Utf.h"
#include "skin/TsOpenDialog.h"
#include "skin/TsSaveDialog.h"
#include "skin/TsSkinManager.h"
#include "skin/TsSkinProvider.h"
#include "ui/Application.h"
#include "ui/Exclusions.h"
#include "ui/LoadSession.h"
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

// A key of its own: Alt+Space, which reaches the system menu without a window manager, opens
// the window manager's menu under one. Ctrl+E would take the reason box's end-of-line key.
const QKeySequence kExclusionsKey(Qt::CTRL | Qt::SHIFT | Qt::Key_E);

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

// A file manager that is told Move deletes the dropped file once the drop has ended: the
// window only reads what it is given, so it takes a copy, or a link where no copy is offered.
bool AcceptAsCopy(QDropEvent* event)
{
    for (const Qt::DropAction action : {Qt::CopyAction, Qt::LinkAction}) {
        if (event->possibleActions() & action) {
            event->setDropAction(action);
            event->accept();
            return true;
        }
    }
    return false;
}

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
      m_saveDialog(*sSaveDialog1), m_exclusionsCommand(nullptr), m_load(nullptr)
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

    // An IPv4 address never wraps in the memo, so the count is the number of entries; the
    // longest IPv6 addresses are a little wider than the memo, and are set narrower instead.
    m_ui->sMemo1->setTightLines([](QStringView line) {
        return core::ParseIpv6Address(
                   std::u16string_view(reinterpret_cast<const char16_t*>(line.utf16()),
                                       size_t(line.size())))
            .has_value();
    });

    m_ui->sWebLabel1->setUrl(QString::fromUtf8(ui::maker::kHomepageUrl));
    // The link keeps its place and grows to the right as far as its caption needs (fonts that
    // stand in for Tahoma are wider); the count then grows up to the link and from there to
    // the left, as far as the memo.
    m_ui->sWebLabel1->resize(
        std::max(m_ui->sWebLabel1->width(), m_ui->sWebLabel1->sizeHint().width()),
        m_ui->sWebLabel1->height());
    constexpr int kGap = 4;
    m_ui->sLabel1->setGrowthBounds(m_ui->sMemo1->geometry().right() + 1 + kGap,
                                   m_ui->sWebLabel1->x() - kGap);

    m_exclusionsCommand = sSkinProvider1->addSystemMenuCommand(QStringLiteral("Exclusions…"));
    m_exclusionsCommand->setObjectName(QStringLiteral("exclusionsCommand"));
    m_exclusionsCommand->setShortcut(kExclusionsKey);
    m_exclusionsCommand->setShortcutContext(Qt::WindowShortcut);
    addAction(m_exclusionsCommand); // so that its key works while the menu is closed
    // A right click anywhere on the window but the memo and the reason box (which have
    // their own menus) offers it too; the memo may offer its widget's actions in its own.
    m_ui->sPanel1->setContextMenuPolicy(Qt::ActionsContextMenu);
    m_ui->sPanel1->addAction(m_exclusionsCommand);
    m_ui->sMemo1->addAction(m_exclusionsCommand);
    connect(m_exclusionsCommand, &QAction::triggered, this,
            [this] { ui::RunReported(this, [this] { ShowExclusions(); }); });
    // Beside it, in the same places: the list saved in any of the formats.
    m_exportCommand = sSkinProvider1->addSystemMenuCommand(QStringLiteral("Export…"));
    m_exportCommand->setObjectName(QStringLiteral("exportCommand"));
    m_ui->sPanel1->addAction(m_exportCommand);
    m_ui->sMemo1->addAction(m_exportCommand);
    connect(m_exportCommand, &QAction::triggered, this,
            [this] { ui::RunReported(this, [this] { ExportList(); }); });
    // Disabled while a load runs, as "Exclusions…" is.
    connect(m_exclusionsCommand, &QAction::changed, m_exportCommand,
            [this] { m_exportCommand->setEnabled(m_exclusionsCommand->isEnabled()); });

    m_load = new ui::LoadSession({this,
                                  m_ui->loadPanel,
                                  m_ui->loadStateLabel,
                                  m_ui->loadProgressBar,
                                  m_ui->cancelLoadButton,
                                  m_ui->sLabel1,
                                  m_ui->sMemo1,
                                  {m_ui->sBitBtn1, m_ui->sBitBtn2, m_ui->sBitBtn3},
                                  m_exclusionsCommand},
                                 ui::CoreAddressLoader(),
                                 [this](std::u16string text) { ReplaceMemoText(std::move(text)); });
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget*, QWidget* now) { TrackFocus(now); });

    connect(m_ui->sBitBtn1, &QAbstractButton::clicked, this, &TForm1::sBitBtn1Click);
    connect(m_ui->sBitBtn2, &QAbstractButton::clicked, this, &TForm1::sBitBtn2Click);
    connect(m_ui->sBitBtn3, &QAbstractButton::clicked, this, &TForm1::sBitBtn3Click);
    connect(m_ui->sMemo1, &skin::TsMemo::changed, this, &TForm1::sMemo1Change);
    connect(m_ui->sImage2, &skin::TsImage::clicked, this, &TForm1::sImage2Click);
}

TForm1::~TForm1() = default; // the session, a child, stops its load and waits for it

void TForm1::SetAddressLoader(ui::AddressLoader loader)
{
    m_load->SetLoader(std::move(loader));
}

bool TForm1::Loading() const
{
    return m_load->Running();
}

void TForm1::TrackFocus(QWidget* now)
{
    if (now && now->window() == this && now != m_ui->sBitBtn1) {
        m_focusBeforeOpen = now;
    }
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

void TForm1::ShowWarning(std::u16string_view text)
{
    ui::ShowMessage(ui::ToQString(text), QMessageBox::Warning, this);
}

core::AddressFamilies TForm1::Families() const
{
    return ui::ReadFamiliesSetting(*ui::UserSettings());
}

void TForm1::closeEvent(QCloseEvent* event)
{
    // The program ends with the window; the worker stops at its next chunk and the window's
    // destruction waits for it.
    m_load->Stop();
    QWidget::closeEvent(event);
}

void TForm1::dragEnterEvent(QDragEnterEvent* event)
{
    dragMoveEvent(event);
}

void TForm1::dragMoveEvent(QDragMoveEvent* event)
{
    if (Loading() || !LocalFiles(event->mimeData()) || !AcceptAsCopy(event)) {
        event->ignore();
    }
}

void TForm1::dropEvent(QDropEvent* event)
{
    const std::optional<QList<QUrl>> urls =
        Loading() ? std::nullopt : LocalFiles(event->mimeData());
    if (!urls || !AcceptAsCopy(event)) {
        event->ignore();
        return;
    }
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
    try {
        // Not started by a button: the focus stays where it is.
        StartLoad(std::move(paths), captionBefore, focusWidget());
    } catch (...) {
        setWindowTitle(captionBefore);
        throw;
    }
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

void TForm1::StartLoad(std::vector<std::filesystem::path> paths, const QString& captionBefore,
                       QWidget* focusAfter)
{
    // Read afresh for every open: the Exclusions window may have changed them.
    const std::unique_ptr<QSettings> settings = ui::UserSettings();
    core::ListRules rules = ui::ReadRuleSettings(*settings);
    m_load->Start(std::move(paths), std::move(rules), captionBefore, focusAfter,
                  ui::ReadKeepSetting(*settings), ui::ReadFamiliesSetting(*settings));
}

void TForm1::ShowExclusions()
{
    if (Loading()) {
        return;
    }
    const std::unique_ptr<QSettings> settings = ui::UserSettings();
    TExclusions window(this);
    window.SetRules(ui::ReadRuleSettings(*settings));
    window.SetKeep(ui::ReadKeepSetting(*settings));
    window.SetFamilies(ui::ReadFamiliesSetting(*settings));
    window.SetSettings(settings.get());
    window.exec();
    // Without a window manager nothing else gives the window its keys back.
    activateWindow();
}

void TForm1::ExportList()
{
    if (Loading()) {
        return;
    }
    core::ExportList(*this, [this](core::AddressKey key) { return m_load->CountOf(key); });
}

void TForm1::sBitBtn1Click()
{
    ui::RunReported(this, [this] {
        if (Loading()) {
            return;
        }
        const QString captionBefore = windowTitle();
        // Where the focus goes back after the load; never the reason box, where the next key
        // typed would end up in every exported entry unseen.
        QWidget* focusAfter = m_focusBeforeOpen;
        if (!focusAfter || focusAfter == m_ui->LabeledEdit1) {
            focusAfter = m_ui->sMemo1;
        }
        std::vector<std::filesystem::path> paths = core::ChooseAddressFiles(*this);
        if (paths.empty()) {
            return;
        }
        try {
            for (const std::u16string& name : m_openDialog.FileNames()) {
                RefuseLostName(name);
            }
            StartLoad(std::move(paths), captionBefore, focusAfter);
        } catch (...) {
            // The caption changes with the list only.
            setWindowTitle(captionBefore);
            focusAfter->setFocus();
            throw;
        }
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
