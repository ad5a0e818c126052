// The operation behind "Open IP Liste": choosing the files in the open dialog
// and loading the addresses that occur exactly once into the memo, through
// the pipeline (core/pipeline/LoadList.h) on this thread. The window runs the
// same two halves with the load on a worker of its own. Throws core::Error
// with the loader's messages, and std::bad_alloc.
#pragma once

#include "core/AddressListWindow.h"

#include <filesystem>
#include <string>
#include <vector>

namespace core {

// Description|patterns pairs; the window's adapter splits them.
// The log files include the compressed formats' usual names (Decompressors.h).
inline constexpr char16_t kOpenFilter[] =
    u"Text files (*.txt)|*.txt|"
    u"Log files (*.log *.log.* *.gz *.zst *.xz *.bz2 *.lz4)|*.log;*.log.*;*.gz;*.zst;*.xz;*.bz2;"
    u"*.lz4|All files (*)|*";

// The caption of a load: the first file's full path, then " (+N)" for the
// others.
std::u16string LoadCaption(const std::vector<std::u16string>& names);

// Shows the open dialog, where several files may be chosen (they are then
// read as one log). A confirmed choice becomes the caption and comes back as
// paths; a cancel changes nothing and gives none.
std::vector<std::filesystem::path> ChooseAddressFiles(AddressListWindow& window);

// ChooseAddressFiles, then the pipeline without rules. The list is replaced
// only once the chosen file has been read: a cancel changes nothing, and a
// failed read leaves the list as it was (the caption already names the file).
void OpenAddressFile(AddressListWindow& window);

} // namespace core
