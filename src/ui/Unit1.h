// The main window: the address list, the reason, the three action buttons, the count label,
// the logo, the About picture and the homepage link. It is the core's window: the list
// operations behind the buttons reach the memo, the reason, the dialogs and the caption only
// through it. Handlers let core::Error pass to the application's error report.
#pragma once

#include "core/AddressListWindow.h"
#include "ui/FileDialogAdapter.h"

#include <QWidget>

#include <memory>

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
    ~TForm1() override;

    std::u16string MemoText() const override;
    void ReplaceMemoText(std::u16string text) override;
    std::u16string ReasonText() const override;
    void SetCaption(std::u16string_view caption) override;
    core::FileDialog& OpenDialog() override;
    core::FileDialog& SaveDialog() override;

    skin::TsSkinProvider& SkinProvider() const { return *sSkinProvider1; }

private:
    void sBitBtn1Click();
    void sBitBtn2Click();
    void sBitBtn3Click();
    void sMemo1Change();
    void sImage2Click();

    skin::TsSkinManager* sSkinManager1;
    std::unique_ptr<Ui::TForm1> m_ui;
    skin::TsSkinProvider* sSkinProvider1;
    skin::TsOpenDialog* sOpenDialog1;
    skin::TsSaveDialog* sSaveDialog1;
    ui::FileDialogAdapter m_openDialog;
    ui::FileDialogAdapter m_saveDialog;
};

namespace ui {
// The two windows, from start-up until exit.
inline TForm1* Form1 = nullptr;
inline QWidget* Form2 = nullptr;
} // namespace ui
