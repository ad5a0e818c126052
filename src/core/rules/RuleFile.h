// Reading the small files the list rules come from (exclusion lists, earlier
// export documents) in pieces: regular files only, opened by the system's
// path. Throws core::Error with the loader's "cannot open" message.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace core {

// `name` is what messages call the file (FileNameText of the path).
void ReadRuleFile(const std::filesystem::path& path, const std::u16string& name,
                  const std::function<void(std::string_view)>& consume);

} // namespace core
