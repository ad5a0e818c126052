// Helpers for tests that read real files: writing a sample into a scratch
// folder, the path as the core takes it, and what a read reports.
#pragma once

#include "TempDir.h"
#include "core/Error.h"
#include "core/text/Utf.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace testing_support {

// Writes the bytes exactly as given and returns the file's path.
inline std::filesystem::path WriteSample(const TempDir& dir, const std::string& name,
                                         std::string_view bytes)
{
    const auto file = dir / name;
    WriteBytes(file, std::string(bytes));
    return file;
}

inline std::u16string U16(const std::filesystem::path& path)
{
    return core::FromUtf8(path.string());
}

// The message of the core::Error that `read` throws, or "no error".
template <class Read> std::string ErrorText(Read&& read)
{
    try {
        read();
    } catch (const core::Error& e) {
        return e.what();
    }
    return "no error";
}

} // namespace testing_support
