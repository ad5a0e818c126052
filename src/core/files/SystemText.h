// The pieces both file messages share: the system's text for an error number
// and the full path a message names the file by.
#pragma once

#include <string>
#include <string_view>

namespace core {

// Trailing white space and full stops removed, as the messages want them.
std::string TrimSystemText(std::string_view text);

// The system's text for an error number in the user's language, trimmed:
// glibc's English text (strerror's under the C locale) as the message id, so
// the German one where the catalogue has it, else the English one.
std::string SystemErrorText(int errorNumber);

// The path made absolute and normalised; as given when that fails.
std::u16string AbsolutePath(std::u16string_view path);

} // namespace core
