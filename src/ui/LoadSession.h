// One load of the main window's list, from the confirmed choice (or the drop) to its outcome:
// the job on its worker (AddressLoadJob), the progress panel over the logo with what the load
// is doing, cancel through the panel's button or Esc, and the window's state meanwhile (the
// buttons and "Exclusions…" take no input, the memo is read-only). The list changes only when
// the load succeeds; a failed or cancelled load puts the caption back with the list, and the
// keyboard focus goes where the window asked. Only Start throws (no thread for the worker).
#pragma once

#include "core/rules/ListRules.h"
#include "ui/AddressLoadJob.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class QAction;
class QShortcut;
class QWidget;

namespace skin {
class TsBitBtn;
class TsLabel;
class TsMemo;
class TsProgressBar;
} // namespace skin

namespace ui {

class LoadSession : public QObject {
    Q_OBJECT
public:
    // The window's controls that a load shows itself in or takes input from.
    struct Controls {
        QWidget* window;
        QWidget* panel; // hidden but while a load runs, or its notice shows
        skin::TsLabel* stateLabel;
        skin::TsProgressBar* progressBar;
        skin::TsBitBtn* cancelButton;
        skin::TsLabel* countLabel; // its tooltip keeps saying what the rules left out
        skin::TsMemo* memo;
        std::vector<QWidget*> buttons; // disabled while a load runs, as they were afterwards
        QAction* exclusions;           // disabled while a load runs
    };
    // Takes the list of a successful load; may throw (the error report then shows it).
    using ShowList = std::function<void(std::u16string text)>;

    LoadSession(const Controls& controls, AddressLoader loader, ShowList showList);
    // Stops a running load and waits for its worker.
    ~LoadSession() override;

    void SetLoader(AddressLoader loader) { m_loader = std::move(loader); }
    bool Running() const { return !m_job.isNull(); }

    // `captionBefore` is what a failed or cancelled load puts back; `focusAfter` gets the
    // keyboard focus once the load has ended (the memo when it is gone or cannot take it).
    void Start(std::vector<std::filesystem::path> paths, core::ListRules rules,
               const QString& captionBefore, QWidget* focusAfter,
               core::KeepRule keep = core::KeepRule::ExactlyOnce(),
               core::AddressFamilies families = core::AddressFamilies::Ipv4);
    // The count of an address as the last load that showed its list gave it, for a rule other
    // than exactly once; 0 where it gave none (exactly once: each address shown was seen once).
    std::uint64_t CountOf(core::AddressKey key) const;
    // The panel's button and Esc: the load ends as cancelled.
    void Cancel();
    // The window closes: the worker stops at its next chunk.
    void Stop();

private:
    void Finished(AddressLoadResult result);
    void SetInputsEnabled(bool enabled);
    void ShowProgress();
    void ShowLeftOut(std::size_t leftOut, core::KeepRule keep, core::AddressFamilies families);

    Controls m_controls;
    AddressLoader m_loader;
    ShowList m_showList;
    QPointer<AddressLoadJob> m_job; // a child of the window while it runs
    QShortcut* m_cancelKey;
    QTimer m_progressTimer;
    QTimer m_noticeTimer; // how long the panel says what the rules left out
    QElapsedTimer m_clock;
    QString m_captionBefore;
    QPointer<QWidget> m_focusAfter;
    QString m_firstPhaseText; // until the first byte is counted
    QString m_readingText;
    QRect m_stateLabelGeometry;
    std::vector<bool> m_buttonsEnabledBefore;
    bool m_counting = false; // the first byte has been counted
    // The last list shown: its rule, and its counts for a rule other than exactly once.
    core::KeepRule m_keep = core::KeepRule::ExactlyOnce();
    std::vector<std::pair<core::AddressKey, std::uint64_t>> m_counts;
};

} // namespace ui
