#include "core/AddressFile.h"

#include "core/AddressLoader.h"
#include "core/Utf.h"

namespace core {

std::optional<std::filesystem::path> ChooseAddressFile(AddressListWindow& window)
{
    FileDialog& dialog = window.OpenDialog();
    dialog.SetFilter(kOpenFilter);
    if (!dialog.Execute()) {
        return std::nullopt;
    }
    const std::u16string path = dialog.FileName();
    window.SetCaption(path);
    return PathFromUtf16(path);
}

void OpenAddressFile(AddressListWindow& window)
{
    const std::optional<std::filesystem::path> path = ChooseAddressFile(window);
    if (!path) {
        return;
    }
    const std::vector<AddressKey> list = LoadAddressList({LoadSource::File(*path)});
    window.ReplaceMemoText(AddressListText(list));
}

} // namespace core
