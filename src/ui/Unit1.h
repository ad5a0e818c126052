// The main window: the address list, the reason, the three action buttons, the count label,
// the logo, the About picture and the homepage link. It is the core's window: the list
// operations behind the buttons reach the memo, the reason, the dialogs and the caption only
// through it. A file chosen with "Open IP Liste" or dropped on the window loads on a worker
// (AddressLoadJob) while the window stays responsive, with progress and cancel over the logo.
// Every handler runs its operation through ui::RunReported; nothing it throws leaves it.
#pragma once

#include "core/AddressListWindow.h"
#include "ui/AddressLoadJob.h"
#include "ui/FileDialogAdapter.h"

#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <array>
#include <filesystem>
#include <memory>
#include <vector>

class QShortcut;

namespace Ui {
class TForm1;
}

namespace skin {
class TsOpenDialog;
class TsSaveDialog;
class TsSkinManager;
class TsSkinProvider;
} // namespace skin

class TForm1 : public QWidget, public core::AddressListWindow {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    // Stops a running load and waits for its worker.
    ~TForm1() override;

    std::u16string MemoText() const override;
    void ReplaceMemoText(std::u16string text) override;
    std::u16string ReasonText() const override;
    void SetCaption(std::u16string_view caption) override;
    core::FileDialog& OpenDialog() override;
    core::FileDialog& SaveDialog() override;

    skin::TsSkinProvider& SkinProvider() const { return *sSkinProvider1; }

    // The loader behind "Open IP Liste" and drops: the core's unless tests put in their own.
    void SetAddressLoader(ui::AddressLoader loader) { m_loader = std::move(loader); }
    // From the confirmed choice (or the drop) until the list is shown, the load has failed or
    // it was cancelled.
    bool Loading() const { return !m_load.isNull(); }

    // The files named on the program's command line open as files dropped together do (one
    // log); relative names count from the working folder.
    void OpenCommandLineFiles(const std::vector<QByteArray>& arguments);

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void sBitBtn1Click();
    void sBitBtn2Click();
    void sBitBtn3Click();
    void sBitBtn4Click();
    void sMemo1Change();
    void sImage2Click();

    void OpenDroppedFiles(const QList<QUrl>& urls);
    // Several files open as one log; names are the system's bytes.
    void OpenFiles(const std::vector<QByteArray>& files);
    void StartLoad(std::vector<std::filesystem::path> paths, const QString& captionBefore);
    void ShowExclusions();
    void ShowLeftOut(std::size_t leftOut);
    void LoadFinished(ui::AddressLoadResult result);
    void SetLoadingState(bool loading);
    void ShowProgress();

    skin::TsSkinManager* sSkinManager1;
    std::unique_ptr<Ui::TForm1> m_ui;
    skin::TsSkinProvider* sSkinProvider1;
    skin::TsOpenDialog* sOpenDialog1;
    skin::TsSaveDialog* sSaveDialog1;
    ui::FileDialogAdapter m_openDialog;
    ui::FileDialogAdapter m_saveDialog;

    ui::AddressLoader m_loader;
    QPointer<ui::AddressLoadJob> m_load; // a child of the window while it runs
    QTimer m_progressTimer;
    QTimer m_noticeTimer; // how long the panel says what the rules left out
    QElapsedTimer m_loadClock;
    QShortcut* m_cancelKey;
    // What a cancelled load puts back, and where the focus returns.
    QString m_captionBefore;
    QString m_progressLabel;
    QRect m_progressLabelGeometry;
    std::array<bool, 3> m_buttonsEnabledBefore{};
    QPointer<QWidget> m_focusBefore;
};

namespace ui {
// The two windows, from start-up until exit.
inline TForm1* Form1 = nullptr;
inline QWidget* Form2 = nullptr;
} // namespace ui
