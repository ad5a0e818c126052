// Conversions between the core's UTF-16 strings and UTF-8 (file names, messages).
// Nothing here throws except std::bad_alloc.
#pragma once

#include <string>
#include <string_view>

namespace core {

// An unpaired surrogate is written as U+FFFD.
std::string ToUtf8(std::u16string_view text);

// Lenient: every ill-formed sequence becomes one U+FFFD. For strict decoding of
// file contents use the text decoder.
std::u16string FromUtf8(std::string_view text);

} // namespace core
