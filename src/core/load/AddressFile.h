// The first half of "Open IP Liste": choosing the files in the open dialog.
// The load itself is the pipeline's (core/pipeline/LoadList.h). Throws
// nothing but std::bad_alloc.
#pragma once

#include "core/AddressListWindow.h"

#include <filesystem>
#include <string>
#include <vector>

namespace core {

// Description|patterns pairs; the window's adapter splits them.
inline constexpr char16_t kOpenFilter[] =
    u"Text files (*.txt)|*.txt|Log files (*.log *.log.*)|*.log;*.log.*|All files (*)|*";

// The caption of a load: the first file's full path, then " (+N)" for the
// others.
std::u16string LoadCaption(const std::vector<std::u16string>& names);

// Shows the open dialog, where several files may be chosen (they are then
// read as one log). A confirmed choice becomes the caption and comes back as
// paths; a cancel changes nothing and gives none.
std::vector<std::filesystem::path> ChooseAddressFiles(AddressListWindow& window);

} // namespace core
