// Saving a document, and the export behind the window's two buttons.
#include "core/documents/BanList.h"

#include "core/files/AtomicFile.h"
#include "core/text/Utf.h"

#include <string>

namespace core {

std::string SaveBanListDocument(const BanListDocument& document, const std::filesystem::path& path)
{
    return WriteFileReplacing(path, document.EncodedSize(),
                              [&document](ByteSink& sink) { document.WriteTo(sink); });
}

void ExportBanList(AddressListWindow& window, BanListKind kind)
{
    const BanListKindInfo& info = KindInfo(kind);
    const BanListDocument document =
        BuildBanListDocument(window.MemoText(), window.ReasonText(), kind, window.Families());

    FileDialog& saveDialog = window.SaveDialog();
    saveDialog.SetFileName(info.defaultFileName);
    saveDialog.SetFilter(info.filter);
    if (!saveDialog.Execute()) {
        return;
    }
    const std::u16string path = saveDialog.FileName();
    const std::string warning = SaveBanListDocument(document, PathFromUtf16(path));
    window.OpenDialog().SetFileName(path + u".xml");
    if (!warning.empty()) {
        window.ShowWarning(FromUtf8(warning));
    }
}

} // namespace core
