#include "core/rules/RuleFile.h"

#include "core/text/TextFile.h"

namespace core {

void ReadRuleFile(const std::filesystem::path& path, const std::u16string& name,
                  const std::function<void(std::string_view)>& consume)
{
    const FileHandle file = OpenRegularFile(path, name);
    ReadInPieces(file.get(), name, kReadPieceSize, [&](std::string_view bytes) {
        consume(bytes);
        return true;
    });
}

} // namespace core
