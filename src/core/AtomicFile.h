// Replacing a file's content safely: the bytes go to a temporary file beside
// the target, which then takes the target's place, so a failed write leaves an
// existing file as it was. Throws core::Error with the user's message.
#pragma once

#include <string_view>

namespace core {

void WriteFileReplacing(std::u16string_view path, std::string_view bytes);

} // namespace core
