// The operation behind "Open IP Liste": choosing the file in the open dialog
// and loading the addresses that occur exactly once into the memo. Throws
// core::Error with the loader's messages, and std::bad_alloc.
#pragma once

#include "core/AddressListWindow.h"

#include <filesystem>
#include <optional>

namespace core {

// Description|patterns pairs; the window's adapter splits them.
inline constexpr char16_t kOpenFilter[] =
    u"Text files (*.txt)|*.txt|Log files (*.log *.log.*)|*.log;*.log.*|All files (*)|*";

// Shows the open dialog. A confirmed choice becomes the caption and comes back
// as a path; a cancel changes nothing.
std::optional<std::filesystem::path> ChooseAddressFile(AddressListWindow& window);

// ChooseAddressFile, then the load on this thread. The list is replaced only
// once the chosen file has been read: a cancel changes nothing, and a failed
// read leaves the list as it was (the caption already names the file).
void OpenAddressFile(AddressListWindow& window);

} // namespace core
