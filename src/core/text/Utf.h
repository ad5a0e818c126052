// Conversions between the core's UTF-16 strings and UTF-8 (file names, messages).
// Nothing here throws except std::bad_alloc.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace core {

// An unpaired surrogate is written as U+FFFD.
std::string ToUtf8(std::u16string_view text);

// Lenient: every ill-formed sequence becomes one U+FFFD. For strict decoding of
// file contents use the text decoder.
std::u16string FromUtf8(std::string_view text);

// A path of the system's bytes as messages show it: UTF-8 decoded, every byte
// that is not part of a well-formed sequence written as \xE9, so a name that
// is not UTF-8 is shown as it is and never mistaken for another; control
// characters (C0, DEL, C1) are written by their UTF-8 bytes in the same form,
// so that a name cannot send a terminal commands.
std::u16string PathText(const std::filesystem::path& path);

// The system path for a name that is text (the window's file names): UTF-8.
std::filesystem::path PathFromUtf16(std::u16string_view text);

} // namespace core
