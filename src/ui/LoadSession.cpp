#include "ui/LoadSession.h"

#include "skin/TsBitBtn.h"
#include "skin/TsLabel.h"
#include "skin/TsMemo.h"
#include "skin/TsProgressBar.h"
#include "ui/Application.h"
#include "ui/Exclusions.h"

#include <QAction>
#include <QShortcut>
#include <QStringList>
#include <QWidget>

#include <algorithm>

namespace ui {

namespace {

// How often a running load's progress is shown, and from when on.
constexpr int kProgressInterval = 50;
constexpr qint64 kProgressDelay = 300;
// How long the notice of what the rules left out stays.
constexpr int kNoticeTime = 4000;

// What the load does before its first byte is counted: the rules' files are read first,
// then each file is opened (and a compressed one's header read).
QString FirstPhaseText(const core::ListRules& rules, std::size_t files)
{
    if (!rules.exclusionFiles.empty() || !rules.exportedDocuments.empty()) {
        return QStringLiteral("Reading the exclusions…");
    }
    return files > 1 ? QStringLiteral("Opening the files…") : QStringLiteral("Opening the file…");
}

} // namespace

LoadSession::LoadSession(const Controls& controls, AddressLoader loader, ShowList showList)
    : QObject(controls.window), m_controls(controls), m_loader(std::move(loader)),
      m_showList(std::move(showList)), m_cancelKey(new QShortcut(Qt::Key_Escape, controls.window))
{
    // The panel lies over the logo, the one place where it hides nothing the user works with,
    // and moves no control.
    m_controls.panel->hide();
    m_controls.panel->raise();
    m_controls.stateLabel->setAutoSize(false);
    m_readingText = m_controls.stateLabel->text();
    m_stateLabelGeometry = m_controls.stateLabel->geometry();
    // A standard cancel button: the platform's caption, in its language.
    m_controls.cancelButton->setText(PlatformButtonText(QDialogButtonBox::Cancel));
    m_noticeTimer.setSingleShot(true);
    m_noticeTimer.setInterval(kNoticeTime);
    connect(&m_noticeTimer, &QTimer::timeout, m_controls.panel, &QWidget::hide);
    m_progressTimer.setInterval(kProgressInterval);
    connect(&m_progressTimer, &QTimer::timeout, this, &LoadSession::ShowProgress);
    // Esc means something only while a load runs.
    m_cancelKey->setObjectName(QStringLiteral("cancelLoadKey"));
    m_cancelKey->setContext(Qt::WindowShortcut);
    m_cancelKey->setEnabled(false);
    connect(m_cancelKey, &QShortcut::activated, this, &LoadSession::Cancel);
    connect(m_controls.cancelButton, &QAbstractButton::clicked, this, &LoadSession::Cancel);
}

LoadSession::~LoadSession()
{
    delete m_job.data();
}

void LoadSession::Start(std::vector<std::filesystem::path> paths, core::ListRules rules,
                        const QString& captionBefore, QWidget* focusAfter, core::KeepRule keep,
                        core::AddressFamilies families)
{
    m_firstPhaseText = FirstPhaseText(rules, paths.size());
    auto* job = new AddressLoadJob(
        std::move(paths), std::move(rules), m_loader,
        [this](AddressLoadResult result) { Finished(std::move(result)); }, keep, families);
    job->setParent(m_controls.window);
    m_job = job;
    m_captionBefore = captionBefore;
    m_focusAfter = focusAfter;
    m_counting = false;
    m_noticeTimer.stop();
    m_controls.panel->hide();
    m_controls.stateLabel->setGeometry(m_stateLabelGeometry);
    m_controls.stateLabel->setWordWrap(false);
    m_controls.stateLabel->setText(m_firstPhaseText);
    // Busy until the first byte is counted: no percentage is known before.
    m_controls.progressBar->setRange(0, 0);
    m_controls.progressBar->show();
    m_controls.cancelButton->show();
    SetInputsEnabled(false);
    m_clock.start();
    m_progressTimer.start();
}

void LoadSession::Cancel()
{
    if (m_job) {
        m_job->Stop();
        m_controls.cancelButton->setEnabled(false); // until the worker has answered
    }
}

void LoadSession::Stop()
{
    if (m_job) {
        m_job->Stop();
    }
}

void LoadSession::Finished(AddressLoadResult result)
{
    // Called from inside the job's own delivery: it goes once that has returned.
    m_job->deleteLater();
    m_job = nullptr;
    m_progressTimer.stop();
    m_controls.panel->hide();
    SetInputsEnabled(true);
    QWidget* window = m_controls.window;
    if (result.cancelled || result.error) {
        window->setWindowTitle(m_captionBefore);
        if (result.error) {
            ReportException(result.error, window);
        }
        return;
    }
    const std::size_t leftOut = result.leftOut;
    const core::KeepRule keep = result.keep;
    const core::AddressFamilies families = result.families;
    bool shown = false;
    RunReported(window, [&] {
        try {
            m_showList(std::move(result.text));
            shown = true;
        } catch (...) {
            window->setWindowTitle(m_captionBefore);
            throw;
        }
    });
    if (shown) {
        m_keep = keep;
        m_counts = std::move(result.counts);
    }
    ShowLeftOut(leftOut, keep, families);
}

std::uint64_t LoadSession::CountOf(core::AddressKey key) const
{
    const auto at = std::lower_bound(m_counts.begin(), m_counts.end(),
                                     std::pair<core::AddressKey, std::uint64_t>(key, 0));
    return at != m_counts.end() && at->first == key ? at->second : 0;
}

void LoadSession::SetInputsEnabled(bool enabled)
{
    std::vector<QWidget*>& buttons = m_controls.buttons;
    if (!enabled) {
        // A button with the focus would hand it to the next control in the chain when it
        // is disabled, the reason box, and the next key typed would go there unseen.
        QWidget* focus = m_controls.window->focusWidget();
        if (std::find(buttons.begin(), buttons.end(), focus) != buttons.end()) {
            m_controls.memo->setFocus();
        }
        m_buttonsEnabledBefore.clear();
        for (QWidget* button : buttons) {
            m_buttonsEnabledBefore.push_back(button->isEnabled());
            button->setEnabled(false);
        }
    } else {
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            buttons[i]->setEnabled(m_buttonsEnabledBefore.at(i));
        }
        QWidget* target = m_focusAfter;
        if (!target || !target->isEnabled() || !target->isVisible()) {
            target = m_controls.memo;
        }
        target->setFocus();
    }
    m_controls.memo->setReadOnly(!enabled);
    m_controls.exclusions->setEnabled(enabled);
    m_controls.cancelButton->setEnabled(true);
    m_cancelKey->setEnabled(!enabled);
}

void LoadSession::ShowProgress()
{
    if (!m_job) {
        return;
    }
    if (m_controls.panel->isHidden() && m_clock.elapsed() >= kProgressDelay) {
        m_controls.panel->show();
    }
    const int percent = m_job->Percent();
    if (!m_counting && percent > 0) {
        m_counting = true;
        m_controls.stateLabel->setText(m_readingText);
        m_controls.progressBar->setRange(0, 100);
    }
    if (m_counting) {
        m_controls.progressBar->setValue(percent);
    }
}

void LoadSession::ShowLeftOut(std::size_t leftOut, core::KeepRule keep,
                              core::AddressFamilies families)
{
    // The count label keeps its text; its tooltip keeps saying what the rules did, which
    // addresses were kept when not those seen exactly once, and which were looked for when
    // not IPv4 alone.
    QStringList said;
    for (const QString& part : {FamiliesText(families), KeepRuleText(keep)}) {
        if (!part.isEmpty()) {
            said << part;
        }
    }
    if (leftOut != 0) {
        said << QString::number(leftOut) +
                    (leftOut == 1 ? QStringLiteral(" address left out by the exclusions")
                                  : QStringLiteral(" addresses left out by the exclusions"));
    }
    const QString text = said.join(u'\n');
    m_controls.countLabel->setToolTip(text);
    if (text.isEmpty()) {
        return;
    }
    // Where the load's progress stood, for a few seconds.
    m_controls.progressBar->hide();
    m_controls.cancelButton->hide();
    m_controls.stateLabel->setWordWrap(true);
    m_controls.stateLabel->setGeometry(m_stateLabelGeometry.x(), m_stateLabelGeometry.y(),
                                       m_stateLabelGeometry.width(), 60);
    m_controls.stateLabel->setText(text);
    m_controls.panel->show();
    m_noticeTimer.start();
}

} // namespace ui
