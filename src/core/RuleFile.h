// Reading the small files the list rules come from (exclusion lists, earlier
// export documents): opened by the system's path, regular files only, read in
// pieces. Throws core::Error with the loader's "cannot open" message.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace core {

// The file's absolute path as messages show it.
std::u16string RuleFileName(const std::filesystem::path& path);

// Hands the file's bytes to `consume` piece by piece.
void ReadRuleFile(const std::filesystem::path& path,
                  const std::function<void(std::string_view)>& consume);

} // namespace core
