#include "ui/FileDialogAdapter.h"

#include "skin/TsFileDialog.h"
#include "ui/QtText.h"

namespace ui {

void FileDialogAdapter::SetFilter(std::u16string_view filter)
{
    m_dialog.setFilter(ToQString(filter));
}

void FileDialogAdapter::SetFileName(std::u16string_view fileName)
{
    m_dialog.setFileName(ToQString(fileName));
}

std::u16string FileDialogAdapter::FileName() const
{
    return ToU16(m_dialog.fileName());
}

void FileDialogAdapter::SetMultiSelect(bool allowed)
{
    m_dialog.setMultiSelect(allowed);
}

std::vector<std::u16string> FileDialogAdapter::FileNames() const
{
    std::vector<std::u16string> names;
    for (const QString& name : m_dialog.fileNames()) {
        names.push_back(ToU16(name));
    }
    return names;
}

std::size_t FileDialogAdapter::FilterIndex() const
{
    return static_cast<std::size_t>(m_dialog.filterIndex());
}

bool FileDialogAdapter::Execute()
{
    return m_dialog.execute();
}

} // namespace ui
