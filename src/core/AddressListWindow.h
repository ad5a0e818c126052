// What the address-list operations need of the main window. The window
// implements it; tests use a fake. Nothing here throws on its own.
#pragma once

#include "core/scan/AddressFamily.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace core {

class FileDialog {
public:
    virtual ~FileDialog() = default;
    // File types as "Description|patterns" pairs joined by "|"; patterns are
    // separated by ";".
    virtual void SetFilter(std::u16string_view filter) = 0;
    virtual void SetFileName(std::u16string_view fileName) = 0;
    // After a confirmed Execute(): the full path the user chose (the first one,
    // where several may be chosen).
    virtual std::u16string FileName() const = 0;
    // Whether the next Execute() lets the user choose several files; a
    // dialog that cannot offers one.
    virtual void SetMultiSelect(bool) {}
    // After a confirmed Execute(): every path chosen, in the dialog's order.
    virtual std::vector<std::u16string> FileNames() const { return {FileName()}; }
    // After a confirmed Execute(): the file type the user chose, by its place
    // in the filter, from 0.
    virtual std::size_t FilterIndex() const { return 0; }
    // Modal; true when the user confirmed a file, false when cancelled.
    virtual bool Execute() = 0;
};

class AddressListWindow {
public:
    virtual ~AddressListWindow() = default;
    // The list as the memo holds it: lines separated by CR LF, a final line
    // break only where the text ends with one.
    virtual std::u16string MemoText() const = 0;
    // Replaces the whole text as one change; after a load every line, the
    // last one included, is followed by CR LF (no lines: empty text).
    virtual void ReplaceMemoText(std::u16string text) = 0;
    virtual std::u16string ReasonText() const = 0;
    virtual void SetCaption(std::u16string_view caption) = 0;
    virtual FileDialog& OpenDialog() = 0;
    virtual FileDialog& SaveDialog() = 0;
    // A save that succeeded with something to say (attributes of the old
    // file it could not keep); the window shows it, a fake may record it.
    virtual void ShowWarning(std::u16string_view) {}
    // The address families the user looks for, which the documents take
    // from the list's lines too.
    virtual AddressFamilies Families() const { return AddressFamilies::Ipv4; }
};

} // namespace core
