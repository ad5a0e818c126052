// The main window: the address list, the reason, the three action buttons, the count label,
// the logo, the About picture and the homepage link. It is the core's window: the list
// operations behind the buttons reach the memo, the reason, the dialogs and the caption only
// through it. A file chosen with "Open IP Liste" or dropped on the window loads on a worker
// while the window stays responsive (ui::LoadSession: progress and cancel over the logo).
// "Exclusions…" is in the system menu, in the menu of a right click on the window beside the
// list, and on Ctrl+Shift+E. Every handler runs its operation through ui::RunReported;
// nothing it throws leaves it.
#pragma once

#include "core/AddressListWindow.h"
#include "ui/AddressLoadJob.h"
#include "ui/FileDialogAdapter.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <filesystem>
#include <memory>
#include <vector>

class QAction;

namespace Ui {
class TForm1;
}

namespace ui {
class LoadSession;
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
    void ShowWarning(std::u16string_view text) override;
    // The switch "IPv6 addresses too" as the settings keep it now.
    core::AddressFamilies Families() const override;

    skin::TsSkinProvider& SkinProvider() const { return *sSkinProvider1; }

    // The loader behind "Open IP Liste" and drops: the core's unless tests put in their own.
    void SetAddressLoader(ui::AddressLoader loader);
    // From the confirmed choice (or the drop) until the list is shown, the load has failed or
    // it was cancelled.
    bool Loading() const;
    // "Exclusions…", wherever it is offered; disabled while a load runs.
    QAction& ExclusionsCommand() const { return *m_exclusionsCommand; }
    QAction& ExportCommand() const { return *m_exportCommand; }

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
    void sMemo1Change();
    void sImage2Click();

    void OpenDroppedFiles(const QList<QUrl>& urls);
    // Several files open as one log; names are the system's bytes.
    void OpenFiles(const std::vector<QByteArray>& files);
    void StartLoad(std::vector<std::filesystem::path> paths, const QString& captionBefore,
                   QWidget* focusAfter);
    void ShowExclusions();
    // "Export…": the list in a format of the save dialog's choice.
    void ExportList();
    void TrackFocus(QWidget* now);

    skin::TsSkinManager* sSkinManager1;
    std::unique_ptr<Ui::TForm1> m_ui;
    skin::TsSkinProvider* sSkinProvider1;
    skin::TsOpenDialog* sOpenDialog1;
    skin::TsSaveDialog* sSaveDialog1;
    ui::FileDialogAdapter m_openDialog;
    ui::FileDialogAdapter m_saveDialog;

    QAction* m_exclusionsCommand;
    QAction* m_exportCommand = nullptr;
    ui::LoadSession* m_load;
    // Where the keyboard focus was before "Open IP Liste" took it: where it goes back after
    // the load that the button starts.
    QPointer<QWidget> m_focusBeforeOpen;
};

namespace ui {
// The two windows, from start-up until exit.
inline TForm1* Form1 = nullptr;
inline QWidget* Form2 = nullptr;
} // namespace ui
