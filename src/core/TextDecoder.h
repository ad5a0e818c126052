// Reading a text file the way the list is loaded: byte-order mark, strict
// UTF-8, UTF-16 in either byte order, otherwise Windows-1252; the text ends at
// its first NUL; lines end at CR LF, CR or LF. Throws core::Error with the
// user's message when the file cannot be opened or decoded.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace core {

inline constexpr char kCannotOpenMessage[] = "Datei %s kann nicht geöffnet werden. %s";
inline constexpr char kNoMappingMessage[] =
    "Keine Zuordnung für Unicode-Zeichen in der Multibyte-Zielcodeseite vorhanden";

// The whole content of a file, decoded and cut at the first NUL.
std::u16string DecodeText(std::string_view bytes);

// Lines by the splitting rules; a break at the very end adds no empty line.
std::vector<std::u16string> SplitLines(std::u16string_view text);

// Each line followed by CR LF, the last one included.
std::u16string JoinLines(const std::vector<std::u16string>& lines);

std::vector<std::u16string> LoadTextLines(std::u16string_view path);

} // namespace core
