#include "core/load/AddressFile.h"

#include "core/pipeline/LoadList.h"
#include "core/text/Utf.h"

namespace core {

std::u16string LoadCaption(const std::vector<std::u16string>& names)
{
    if (names.empty()) {
        return {};
    }
    std::u16string caption = names.front();
    if (names.size() > 1) {
        const std::string more = std::to_string(names.size() - 1);
        caption += u" (+" + std::u16string(more.begin(), more.end()) + u")";
    }
    return caption;
}

std::vector<std::filesystem::path> ChooseAddressFiles(AddressListWindow& window)
{
    FileDialog& dialog = window.OpenDialog();
    dialog.SetFilter(kOpenFilter);
    dialog.SetMultiSelect(true);
    if (!dialog.Execute()) {
        return {};
    }
    const std::vector<std::u16string> names = dialog.FileNames();
    window.SetCaption(LoadCaption(names));
    std::vector<std::filesystem::path> paths;
    for (const std::u16string& name : names) {
        paths.push_back(PathFromUtf16(name));
    }
    return paths;
}

void OpenAddressFile(AddressListWindow& window)
{
    LoadRequest request;
    for (const auto& path : ChooseAddressFiles(window)) {
        request.sources.push_back(LoadSource::File(path));
    }
    if (request.sources.empty()) {
        return;
    }
    window.ReplaceMemoText(AddressListText(LoadList(request).addresses));
}

} // namespace core
