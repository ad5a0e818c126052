// Replacing a file's content safely: the bytes go to a temporary file beside
// the target, which then takes the target's place, so a failed write leaves an
// existing file as it was. Throws core::Error with the user's message.
#pragma once

#include "core/Messages.h"

#include <string>
#include <string_view>

namespace core {

// 'Datei "<path>" kann nicht erstellt werden. <system text>', the system's text
// without trailing white space and full stops.
std::string CannotCreateMessage(std::u16string_view path, int errorNumber);

// An existing target keeps its permission bits; a symbolic link is followed, so
// the file it points to is replaced, not the link. Throws core::Error with
// CannotCreateMessage when the file cannot be created (also for a target that
// is a folder or not writable) and kStreamWriteError when the bytes cannot be
// written. No temporary file remains afterwards.
void WriteFileReplacing(std::u16string_view path, std::string_view bytes);

} // namespace core
