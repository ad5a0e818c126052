#include "cli/FileList.h"

#include "core/Error.h"
#include "core/load/InputFile.h"
#include "core/text/TextFile.h"
#include "core/text/Utf.h"

#include <string_view>
#include <unistd.h>

namespace cli {

namespace {

// "names.txt:3: " for the third name of the list.
std::string Place(const std::string& list, std::size_t number)
{
    return (list == "-" ? std::string("-") : core::ToUtf8(core::PathText(list))) + ":" +
           std::to_string(number) + ": ";
}

} // namespace

std::vector<std::optional<std::filesystem::path>> ReadFileList(const std::string& list)
{
    std::string bytes;
    const auto append = [&bytes](std::string_view piece) {
        bytes += piece;
        return true;
    };
    if (list == "-") {
        core::ReadInPieces(STDIN_FILENO, u"-", core::kReadPieceSize, append);
    } else {
        const std::u16string name = core::FileNameText(list);
        const core::FileHandle file = core::OpenInput(list, name);
        core::ReadInPieces(file.get(), name, core::kReadPieceSize, append);
    }

    std::vector<std::optional<std::filesystem::path>> names;
    bool standardInput = false;
    std::string_view rest = bytes;
    for (std::size_t number = 1; !rest.empty(); ++number) {
        const std::size_t end = rest.find('\0');
        const std::string_view name = rest.substr(0, end);
        rest = end == rest.npos ? std::string_view() : rest.substr(end + 1);
        if (name.empty()) {
            throw core::Error(Place(list, number) + "invalid zero-length file name");
        }
        if (name != "-") {
            names.emplace_back(std::string(name));
            continue;
        }
        if (list == "-") {
            throw core::Error(Place(list, number) +
                              "when reading file names from standard input, no file name of "
                              "'-' allowed");
        }
        if (standardInput) {
            throw core::Error(Place(list, number) + "standard input (-) can be read only once");
        }
        standardInput = true;
        names.emplace_back();
    }
    return names;
}

} // namespace cli
