// The names --files0-from reads: each ended by a NUL, as `find -print0`
// writes them (the last may lack its NUL), so that names with blanks and line
// breaks, and any number of them, pass as they are. Throws core::Error: the
// open message for a list that cannot be read, and for an empty name or a
// misplaced "-" the list's name and the name's place in it
// ("names.txt:3: invalid zero-length file name").
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace cli {

// `list` as given, "-" for standard input. A name "-" in a list from a file
// stands for standard input (none for it in the result), once at most.
std::vector<std::optional<std::filesystem::path>> ReadFileList(const std::string& list);

} // namespace cli
