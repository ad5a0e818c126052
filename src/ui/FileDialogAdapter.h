// The core's view of one skinned file dialog. Throws nothing.
#pragma once

#include "core/AddressListWindow.h"

namespace skin {
class TsFileDialog;
}

namespace ui {

class FileDialogAdapter : public core::FileDialog {
public:
    explicit FileDialogAdapter(skin::TsFileDialog& dialog) : m_dialog(dialog) {}

    void SetFilter(std::u16string_view filter) override;
    void SetFileName(std::u16string_view fileName) override;
    std::u16string FileName() const override;
    void SetMultiSelect(bool allowed) override;
    std::vector<std::u16string> FileNames() const override;
    std::size_t FilterIndex() const override;
    bool Execute() override;

private:
    skin::TsFileDialog& m_dialog;
};

} // namespace ui
